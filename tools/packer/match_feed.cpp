#include "tools/packer/match_feed.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "tools/packer/match_length.h"

namespace match_feed {

namespace sf = stream_format;

using tree_finder::Match;
using tree_finder::TreeFinder;

void Run::Follow(const uint8_t* data, size_t size, size_t q) {
  if (q < end || q >= size) return;
  start = q;
  end = q + 1;
  if (end < size && data[end] == data[q]) end += CommonLength(data + q, data + q + 1, size - q - 1);
}

// Counts the stream of the greedy packer (EncodePacked) from the matches the finder gives at the
// positions where that packer takes a token: the longest match is the last one found, at its
// nearest distance, and the nearest match of 2 bytes or more is the first. The path's thread
// counts it as it reads the lists.
class MatchFeed::GreedyCount {
 public:
  // At the position where the greedy packer takes its next token: matches as found there.
  void At(size_t q, const Match* matches, size_t found) {
    if (q != next_) return;
    const uint32_t longest = found != 0 ? matches[found - 1].length : 0;
    if (longest >= sf::kMinLongLength) {
      const unsigned c = sf::DistanceClassOf(matches[found - 1].distance);
      const unsigned code = sf::LengthCodeOf(longest);
      control_ += sf::kMatchKindBits + sf::kDistanceClasses[c].selectorBits +
                  sf::kDistanceClasses[c].lowBits + sf::kLengthCodes[code].codeBits +
                  sf::kLengthCodes[code].extraBits;
      data_ += code == sf::kLengthCodeWithByte ? 2 : 1;
      next_ += longest;
    } else if (longest == sf::kShortLength && matches[0].distance <= sf::kShortReach) {
      control_ += sf::kMatchKindBits + sf::kShortFormBits +
                  (matches[0].distance > sf::kNearDistanceMax ? sf::kFarLowBits : 0);
      data_ += 1;
      next_ += sf::kShortLength;
    } else {
      control_ += sf::kLiteralFlagBits;
      data_ += 1;
      next_ += 1;
    }
  }
  // Before `to`, at each position where the greedy packer takes its next token: match alone.
  void Repeat(size_t to, const Match& match) {
    while (next_ < to) At(next_, &match, 1);
  }
  // The greedy stream's size, end marker and whole last control word included.
  size_t Bytes() const {
    const size_t control = control_ + sf::kMatchKindBits + sf::kShortFormBits + sf::kFarLowBits;
    const size_t words = (control + sf::kControlWordBits - 1) / sf::kControlWordBits;
    return words * sf::kControlWordBytes + data_ + 1;
  }

 private:
  size_t next_ = 0;
  size_t control_ = 0;
  size_t data_ = 0;
};

namespace {

using sf::kClassBlockBits;
using sf::kClassBlocks;
using sf::kClassByBlock;

// Matches of a position sorted into classes without a branch on the count, for as many of them:
// more take a loop. A list may be read this far past its end.
constexpr size_t kSortedAtOnce = 4;

// What the finder would give inside a run, at a position the feed has no entry for.
constexpr Match kInRun{static_cast<uint16_t>(kMaxLength), 1};

// Matches are moved from list to list in units of this many, without a call.
constexpr size_t kMovedAtOnce = 4;
// Room for the lists of two positions, and for the last unit moved past the second one's end.
constexpr size_t kPairRoom = 2 * kMaxLength + kMovedAtOnce;

// How long the path polls for a block before it sleeps: longer than it waits for most blocks
// when the finder is the slower thread, and short enough that a stalled finder costs little.
constexpr std::chrono::microseconds kPollFor{500};

}  // namespace

struct MatchFeed::Block {
  // Room for the lists of a block: grows, and is kept for the blocks that follow.
  size_t capacity = 0;
  std::unique_ptr<Match[]> matches;
  std::unique_ptr<uint32_t[]> begin = std::make_unique<uint32_t[]>(kBlock + 1);

  // Room for `more` matches after the first `used`.
  Match* Reserve(size_t used, size_t more) {
    if (used + more > capacity) {
      const size_t grown = std::max(used + more, 2 * capacity);
      std::unique_ptr<Match[]> larger(new Match[grown]);
      std::copy(matches.get(), matches.get() + used, larger.get());
      matches = std::move(larger);
      capacity = grown;
    }
    return matches.get() + used;
  }
};

// The finder over the input in order, writing the lists of one block at a time.
class MatchFeed::Scan {
 public:
  Scan(const uint8_t* data, size_t size) : data_(data), size_(size), finder_(data, size) {}

  // Writes the lists of positions first to last - 1 into block, empty for those Inside their
  // run; positions come in order, each once.
  void Fill(size_t first, size_t last, Block& block) {
    size_t used = 0;
    for (size_t q = first; q < last; ++q) {
      run_.Follow(data_, size_, q);
      if (run_.Inside(q)) {
        // The run's inside up to this block's end, passed at once.
        const size_t to = std::min(last, run_.end - kMaxLength);
        finder_.SkipInRun(q, to);
        std::fill(&block.begin[q - first], &block.begin[to - first], static_cast<uint32_t>(used));
        q = to - 1;
        continue;
      }
      block.begin[q - first] = static_cast<uint32_t>(used);
      Match* const out = block.Reserve(used, kPairRoom);
      // Two positions at once, when the next one is found too.
      run_.Follow(data_, size_, q + 1);
      if (q + 1 < last && !run_.Inside(q + 1)) {
        size_t nextFound = 0;
        const size_t found = finder_.FindAndInsertTwo(q, out, next_.data(), &nextFound);
        used += found;
        block.begin[q + 1 - first] = static_cast<uint32_t>(used);
        // Most lists are a unit or two long: a call to copy them would cost more than it moves.
        for (size_t i = 0; i < nextFound; i += kMovedAtOnce) {
          std::memcpy(out + found + i, next_.data() + i, kMovedAtOnce * sizeof(Match));
        }
        used += nextFound;
        ++q;
        continue;
      }
      used += finder_.FindAndInsert(q, out);
    }
    block.begin[last - first] = static_cast<uint32_t>(used);
    // What the last list is read past its end: no match.
    std::fill_n(block.Reserve(used, kSortedAtOnce), kSortedAtOnce, Match{0, 0});
  }

 private:
  const uint8_t* data_;
  size_t size_;
  TreeFinder finder_;
  Run run_;
  // The second position's list, and what its last unit moved reads past it.
  std::vector<Match> next_ = std::vector<Match>(kMaxLength + kMovedAtOnce);
};

MatchFeed::MatchFeed(const uint8_t* data, size_t size)
    : size_(size),
      blocks_((size + kBlock - 1) / kBlock),
      ring_(new Block[kRingBlocks]),
      scan_(std::make_unique<Scan>(data, size)),
      greedy_(std::make_unique<GreedyCount>()) {
  if (size > kOneThreadUpTo && std::thread::hardware_concurrency() > 1) {
    threaded_ = true;
    thread_ = std::thread(&MatchFeed::RunScanThread, this);
  }
}

MatchFeed::~MatchFeed() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Found MatchFeed::At(size_t q, Reach* reach) {
  const size_t block = q / kBlock;
  if (block >= ready_ || block != reading_) WaitFor(block);
  const Block& lists = ring_[block % kRingBlocks];
  const size_t i = q - block * kBlock;
  const Match* const matches = lists.matches.get() + lists.begin[i];
  const size_t found = lists.begin[i + 1] - lists.begin[i];
  const Found ends{static_cast<uint16_t>(found != 0 ? matches[0].distance : 0),
                   static_cast<uint16_t>(found != 0 ? matches[found - 1].length : 0)};
  // The positions passed over since the last call lie inside their runs.
  greedy_->Repeat(q, kInRun);
  greedy_->At(q, matches, found);
  // Matches come by growing distance and length, and only the first may be shorter than 3 bytes:
  // the last one of each class is the longest of that class, and a class without one takes the
  // nearer class's. Whether a match is which class's is as good as random: selects, not branches.
  //
  // By class, in words as wide as the loads the compiler makes of them (a load that spans two
  // narrower stores waits until both reach the cache); the last: where matches past the list go.
  uint32_t length[kClasses + 1] = {};
  uint32_t distance[kClasses + 1] = {};
  const size_t from = found != 0 && matches[0].length < sf::kMinLongLength;
  for (size_t k = 0; k < kSortedAtOnce; ++k) {
    const Match& match = matches[from + k];
    // Its class, read for a match past the list too (and then not taken): the compiler would
    // make a branch of a select on whether to read it.
    const unsigned itsClass =
        kClassByBlock.of[((match.distance - 1u) >> kClassBlockBits) & (kClassBlocks - 1)];
    const unsigned c = itsClass + (kClasses - itsClass) * unsigned{from + k >= found};
    length[c] = match.length;
    distance[c] = match.distance;
  }
  for (size_t m = from + kSortedAtOnce; m < found; ++m) {
    const unsigned c = kClassByBlock.of[(matches[m].distance - 1u) >> kClassBlockBits];
    length[c] = matches[m].length;
    distance[c] = matches[m].distance;
  }
  uint32_t longest = 0;
  uint32_t itsDistance = 0;
  for (unsigned c = 0; c < kClasses; ++c) {
    // By masks: the compiler would make branches of selects here.
    const uint32_t has = 0u - uint32_t{length[c] != 0};
    longest = (length[c] & has) | (longest & ~has);
    itsDistance = (distance[c] & has) | (itsDistance & ~has);
    reach->length[c] = static_cast<uint16_t>(longest);
    reach->distance[c] = static_cast<uint16_t>(itsDistance);
  }
  return ends;
}

size_t MatchFeed::GreedyBytes() const { return greedy_->Bytes(); }

void MatchFeed::ScanBlock(size_t block) {
  scan_->Fill(block * kBlock, std::min(block * kBlock + kBlock, size_), ring_[block % kRingBlocks]);
}

bool MatchFeed::Scanned(size_t block) const {
  const size_t scanned = scanned_.load();
  return scanned > block || scanned == blocks_;
}

void MatchFeed::WaitFor(size_t block) {
  reading_ = block;
  if (!threaded_) {
    for (; ready_ <= block && ready_ < blocks_; ++ready_) ScanBlock(ready_);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (readFrom_ != block) {
      readFrom_ = block;
      if (finderWaitsFor_ != kNoBlock && finderWaitsFor_ + kRefillBlocks <= block + kRingBlocks) {
        changed_.notify_all();
      }
    }
  }
  // Polled, giving way to any other thread that is ready to run on this core.
  const auto until = std::chrono::steady_clock::now() + kPollFor;
  while (!Scanned(block) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  if (!Scanned(block)) {
    std::unique_lock<std::mutex> lock(mutex_);
    pathSleeps_.store(true);
    changed_.wait(lock, [&] { return Scanned(block) || failure_; });
    pathSleeps_.store(false);
    if (failure_) std::rethrow_exception(failure_);
  }
  ready_ = scanned_.load();
}

void MatchFeed::RunScanThread() {
  try {
    for (size_t block = 0; block < blocks_; ++block) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!stop_ && block >= readFrom_ + kRingBlocks) {
          finderWaitsFor_ = block;
          changed_.wait(lock,
                        [&] { return stop_ || block + kRefillBlocks <= readFrom_ + kRingBlocks; });
          finderWaitsFor_ = kNoBlock;
        }
        if (stop_) return;
      }
      ScanBlock(block);
      scanned_.store(block + 1);
      if (pathSleeps_.load()) {
        const std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
      }
    }
  } catch (...) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
    }
    changed_.notify_all();
  }
}

}  // namespace match_feed
