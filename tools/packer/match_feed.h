#pragma once
// The matches of the optimal packer, position by position, as its shortest path takes them: the
// longest match of each distance class, the nearest match of 2 bytes or more, and the size of the
// greedy packer's stream, counted on the way. The finder runs ahead on a thread of its own while
// the path is walked, block by block, when the input has more than kOneThreadUpTo bytes and the
// machine more than one core; otherwise the path's own thread runs it, a block at a time. A block
// holds the matches as found, and the path's thread sorts them into classes and counts the greedy
// stream as it reads them, which leaves less to the finder's thread, on most inputs the busier of
// the two.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "package/stream_format.h"
#include "tools/packer/tree_finder.h"

namespace match_feed {

using std::size_t;
using std::uint16_t;
using std::uint8_t;

constexpr size_t kMaxLength = stream_format::kMaxLongLength;
constexpr unsigned kClasses = stream_format::kDistanceClassCount;

// The longest match at a position whose distance lies in each class or a nearer one, and that
// distance; 0 when there is none of 3 bytes or more.
struct Reach {
  uint16_t length[kClasses];
  uint16_t distance[kClasses];
};

// What the path takes of one position's matches, besides their Reach.
struct Found {
  uint16_t nearest;  // the distance of the nearest match of 2 bytes or more; 0: none
  uint16_t longest;  // the longest match's length; 0: none
};

// The run of one byte that holds a position: [start, end).
struct Run {
  size_t start = 0;
  size_t end = 0;
  // Moves on to q's run, when q is past the current one. Positions come in order.
  void Follow(const uint8_t* data, size_t size, size_t q);
  // q lies after the run's first byte with kMaxLength + 1 bytes of it from q: the finder would
  // give distance 1 at kMaxLength there and nothing else. The feed has no entry for q.
  bool Inside(size_t q) const { return q != start && q + kMaxLength + 1 <= end; }
};

class MatchFeed {
 public:
  // data stays readable and unchanged while the feed lives.
  MatchFeed(const uint8_t* data, size_t size);
  ~MatchFeed();
  MatchFeed(const MatchFeed&) = delete;
  MatchFeed& operator=(const MatchFeed&) = delete;

  // The matches at q, a position not Inside its run, their Reach written to *reach field by field
  // (a copy of the whole soon after would wait for the narrow stores); q never falls from one
  // call to the next, and the positions between two calls are Inside their run. Rethrows what the
  // finder's thread threw.
  Found At(size_t q, Reach* reach);
  // The size of the greedy packer's stream (EncodePacked), once At has been called at every
  // position that is not Inside its run.
  size_t GreedyBytes() const;

  // Positions per block, the unit handed from the finder to the path: small, so that the path
  // starts soon after the finder and ends soon after it.
  static constexpr size_t kBlock = 1024;
  // Inputs up to this size are found on the path's thread: a thread's start would cost about
  // what it saves.
  static constexpr size_t kOneThreadUpTo = 4096;

 private:
  // Blocks the finder may run ahead of the one the path reads. A finder that has filled them
  // sleeps until it may write kRefillBlocks, so that a faster finder is woken once for as many.
  static constexpr size_t kRingBlocks = 32;
  static constexpr size_t kRefillBlocks = kRingBlocks / 2;
  static constexpr size_t kNoBlock = ~size_t{0};

  class Scan;
  class GreedyCount;
  // The matches found at the positions of one block, as the finder gives them, one list after
  // the other: the block's position i has those from begin[i] to begin[i + 1].
  struct Block;
  // The path waits for `block` to be scanned (all of them: blocks_), and lets the finder run up
  // to kRingBlocks past it.
  void WaitFor(size_t block);
  // Whether `block` is scanned, or every block is.
  bool Scanned(size_t block) const;
  void ScanBlock(size_t block);
  void RunScanThread();

  size_t size_;
  size_t blocks_;
  std::unique_ptr<Block[]> ring_;  // by block, modulo kRingBlocks
  std::unique_ptr<Scan> scan_;
  std::unique_ptr<GreedyCount> greedy_;  // the path's
  size_t ready_ = 0;    // blocks scanned, as the path last saw it
  size_t reading_ = 0;  // the block the path last read
  bool threaded_ = false;

  // Shared with the finder's thread: the two atomics, and the rest under mutex_. The path polls
  // scanned_ for a while before it sleeps on changed_, and the finder wakes it only when it
  // sleeps: a wake-up through the system costs each thread tens of microseconds, a good part of
  // a block's time. The path sets pathSleeps_ and then reads scanned_, the finder writes
  // scanned_ and then reads pathSleeps_, all sequentially consistent: at least one of them sees
  // what the other wrote, so a path that goes to sleep is woken.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<size_t> scanned_{0};       // blocks the finder has written
  std::atomic<bool> pathSleeps_{false};  // the path sleeps on changed_, or is about to
  size_t readFrom_ = 0;    // the path's block: the finder writes up to kRingBlocks past it
  size_t finderWaitsFor_ = kNoBlock;  // the block the finder sleeps before; kNoBlock: none
  bool stop_ = false;      // the path is gone: the finder returns
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace match_feed
