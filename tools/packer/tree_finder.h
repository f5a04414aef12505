#pragma once
// The exact match finder of the optimal packer: at each position, the nearest earlier position
// within the window that matches for each length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/stream_format.h"
#include "tools/packer/match_length.h"

namespace tree_finder {

using std::size_t;
using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

constexpr size_t kWindow = stream_format::kWindow;
constexpr size_t kMaxLength = stream_format::kMaxLongLength;

struct Match {
  uint16_t length;
  uint16_t distance;
};
static_assert(kWindow <= UINT16_MAX && kMaxLength <= UINT16_MAX, "a match fits its fields");

constexpr size_t kTreeSlots = 16384;  // more than kWindow: a slot outlives its position's reach
constexpr size_t kTreeMask = kTreeSlots - 1;
constexpr uint32_t kNoNode = 0;       // nodes hold position + 1
static_assert(kTreeSlots > kWindow, "a position in reach keeps its slot");

// Exact finder over the window. The nearest position that shares p's first two bytes is kept
// per byte pair: it gives the nearest match of 2 bytes or more. Longer matches come from binary
// trees that hold the positions in reach. Each tree is a heap by recency (every node older than
// its parent, the newest at the root) and a search tree by the bytes that follow, compared up to
// kMaxLength bytes or the end of the input (a suffix that ends first is the smaller). The search
// for p walks down from the newest node and visits every node that no newer node separates from p
// in that order, among them the nearest position of its tree that matches at least n bytes, for
// every n; p becomes the new root, the walk splitting the old tree into p's two subtrees. A node
// that agrees with p on all kMaxLength bytes is replaced by p: p is nearer and no later search can
// tell them apart.
//
// Which tree holds p depends on its run r (how many bytes from p equal p's first byte b):
// - r < 3: one tree per hash of the first three bytes, none of them all equal. A position with
//   r >= 3 starts with b b b, so it shares at most two bytes with p.
// - r >= 3: one tree per b and r; a position of byte b and run r' != r shares exactly
//   min(r, r') bytes with p. So the positions that match p longer than r are all in p's tree,
//   and those matching up to r bytes are the ones of byte b whose run is that long: when p - 1
//   is one of them the nearest for every length up to r is p - 1 (the pair), else p starts its
//   run and they lie in the earlier runs of b, the nearest for length n being the one n bytes
//   before the end of the newest run of b of n bytes or more. Inside a long run the trees stay
//   small (a node per earlier run), where one tree for all would grow a chain per run.
class TreeFinder {
 public:
  TreeFinder(const uint8_t* data, size_t size)
      : data_(data), size_(size), pairs_(1u << 16, kNoNode), roots_(1u << kRootBits, kNoNode),
        runRoots_(256 * kRunCap, kNoNode), smaller_(kTreeSlots, kNoNode),
        larger_(kTreeSlots, kNoNode), runs_(kTreeSlots, 0), runEnds_(256) {}

  // The matches at p of 2 bytes or more within kWindow, by growing length and distance, each the
  // nearest of its length or longer; then inserts p. Positions come in order, each once. out
  // holds kMaxLength entries. Returns how many were written.
  size_t FindAndInsert(size_t p, Match* out) {
    MeasureRun(p);
    const size_t count = Walk(p, out);
    lastLength_ = count != 0 ? out[count - 1].length : 0;
    lastDistance_ = count != 0 ? out[count - 1].distance : 0;
    return count;
  }

  // Passes positions from to to - 1 as FindAndInsert would, without their matches: each of them
  // lies inside one run, after its first byte and with kMaxLength + 1 bytes of the same byte from
  // it, so that FindAndInsert would find there distance 1 at kMaxLength and nothing else, and
  // would put it in no tree. from follows the last position found or passed.
  void SkipInRun(size_t from, size_t to) {
    for (size_t p = from; p < to && p < from + kTreeSlots; ++p) runs_[p & kTreeMask] = kRunCap;
    pairs_[uint32_t{data_[from]} << 8 | data_[from]] = static_cast<uint32_t>(to);
    lastLength_ = kMaxLength;
    lastDistance_ = 1;
  }

 private:
  static constexpr unsigned kRootBits = 16;
  // Runs are measured up to kRunCap bytes: a run of kRunCap reads as "kRunCap or more".
  static constexpr size_t kRunCap = kMaxLength + 1;
  static constexpr size_t kTreeRun = 3;  // the shortest run with a tree of its own
  // From this run length on, two positions compare by their runs first.
  static constexpr size_t kLongRun = 16;

  // An earlier run of one byte: where it ended and its length (at most kRunCap).
  struct RunEnd {
    uint32_t end;
    uint32_t length;
  };

  // The run at p: how many bytes from p equal data_[p], at most kRunCap. From the run at p - 1
  // when that one goes on past p, so that each byte is read a bounded number of times. When p
  // starts a run, the run before it is kept among the runs of its byte.
  void MeasureRun(size_t p) {
    const size_t before = p != 0 ? runs_[(p - 1) & kTreeMask] : 0;
    size_t run;
    if (before > 1 && before < kRunCap) {
      run = before - 1;
    } else {
      run = before == kRunCap ? kRunCap - 1 : 1;
      const size_t end = size_ - p < kRunCap ? size_ - p : kRunCap;
      while (run < end && data_[p + run] == data_[p]) ++run;
    }
    runs_[p & kTreeMask] = static_cast<uint16_t>(run);
    if (p != 0 && data_[p - 1] != data_[p]) {
      EndRun(data_[p - 1], p, p - runStart_);
      runStart_ = p;
    }
  }

  // The runs of one byte, newest last, each longer than every newer one: a run no longer than a
  // newer one is never the nearest for any length.
  void EndRun(uint8_t byte, size_t end, size_t length) {
    if (length < kTreeRun) return;
    if (length > kRunCap) length = kRunCap;
    std::vector<RunEnd>& ends = runEnds_[byte];
    while (!ends.empty() && ends.back().length <= length) ends.pop_back();
    ends.push_back(RunEnd{static_cast<uint32_t>(end), static_cast<uint32_t>(length)});
  }

  // Bytes p shares with q, knowing `known` of them already.
  size_t Shared(size_t p, size_t q, size_t known, size_t limit) const {
    // Both in runs of one byte: runs of unequal length part where the shorter one ends; runs of
    // kRunCap reach past every limit.
    const size_t run = runs_[p & kTreeMask];
    if (run >= kLongRun && data_[q] == data_[p]) {
      const size_t other = runs_[q & kTreeMask];
      if (other != run || run == kRunCap) {
        const size_t shorter = other < run ? other : run;
        return shorter < limit ? shorter : limit;
      }
      if (run >= limit) return limit;
      return run + CommonLength(data_ + p + run, data_ + q + run, limit - run);
    }
    // The longest match at p - 1 goes on at p one byte shorter (inside a run, all but one).
    if (p - q == lastDistance_ && lastLength_ > known + 1) known = lastLength_ - 1;
    if (known > limit) known = limit;
    return known + CommonLength(data_ + p + known, data_ + q + known, limit - known);
  }

  size_t Walk(size_t p, Match* out) {
    const size_t left = size_ - p;
    if (left < 2) return 0;
    const size_t limit = left < kMaxLength ? left : kMaxLength;
    const uint8_t* const here = data_ + p;
    size_t best = 1;
    size_t count = 0;
    uint32_t& pair = pairs_[uint32_t{here[0]} << 8 | here[1]];
    if (pair != kNoNode && p - (pair - 1) <= kWindow) {
      best = Shared(p, pair - 1, 2, limit);
      out[count++] = Match{static_cast<uint16_t>(best), static_cast<uint16_t>(p - (pair - 1))};
    }
    pair = static_cast<uint32_t>(p + 1);
    if (left < 3) return count;  // no later position can share three bytes with p

    const size_t run = runs_[p & kTreeMask];
    if (run < kTreeRun) {
      const uint32_t key = uint32_t{here[0]} << 16 | uint32_t{here[1]} << 8 | here[2];
      return Descend(p, roots_[(key * 2654435761u) >> (32 - kRootBits)], 0, limit, best, count,
                     out);
    }
    if (p == runStart_) {
      // Lengths up to the run from the earlier runs of this byte, newest first; a length's
      // distance grows with the length and with the run's age.
      const size_t upTo = run < limit ? run : limit;
      const std::vector<RunEnd>& ends = runEnds_[here[0]];
      for (size_t i = ends.size(); i-- > 0 && best < upTo;) {
        const size_t last = ends[i].length < upTo ? ends[i].length : upTo;
        for (size_t n = best + 1; n <= last; ++n) {
          const size_t distance = p - ends[i].end + n;
          if (distance > kWindow) {
            i = 0;
            break;
          }
          out[count++] = Match{static_cast<uint16_t>(n), static_cast<uint16_t>(distance)};
          best = n;
        }
      }
    }
    // A run that reaches kMaxLength or the end of the input is matched no longer by any node of
    // its tree, and no later position of the same run can share more with p.
    if (run >= limit) return count;
    return Descend(p, runRoots_[here[0] * kRunCap + run], run, limit, best, count, out);
  }

  // The search and insertion of p in the tree at root, every node of which shares `prefix` bytes
  // with p; appends the matches longer than best.
  size_t Descend(size_t p, uint32_t& root, size_t prefix, size_t limit, size_t best, size_t count,
                 Match* out) {
    const uint8_t* const here = data_ + p;
    uint32_t node = root;
    root = static_cast<uint32_t>(p + 1);
    // Where the next smaller and the next larger node goes, and how many bytes p shares with the
    // nearest bound on each side (every node still below the walk shares at least the smaller).
    uint32_t* smallerLink = &smaller_[p & kTreeMask];
    uint32_t* largerLink = &larger_[p & kTreeMask];
    size_t smallerShared = prefix;
    size_t largerShared = prefix;
    while (node != kNoNode) {
      const size_t q = node - 1;
      const size_t distance = p - q;
      if (distance > kWindow) break;  // and so is everything below it
      const uint8_t* const there = data_ + q;
      const size_t n =
          Shared(p, q, smallerShared < largerShared ? smallerShared : largerShared, limit);
      if (n > best) {
        best = n;
        // The earlier runs may have given q's match up to the run already.
        if (count != 0 && out[count - 1].distance == distance) --count;
        out[count++] = Match{static_cast<uint16_t>(n), static_cast<uint16_t>(distance)};
      }
      uint32_t* const qSmaller = &smaller_[q & kTreeMask];
      uint32_t* const qLarger = &larger_[q & kTreeMask];
      if (n == kMaxLength) {
        *smallerLink = *qSmaller;
        *largerLink = *qLarger;
        return count;
      }
      if (n < limit && there[n] < here[n]) {
        *smallerLink = node;
        smallerLink = qLarger;
        smallerShared = n;
        node = *qLarger;
      } else {
        *largerLink = node;
        largerLink = qSmaller;
        largerShared = n;
        node = *qSmaller;
      }
    }
    *smallerLink = kNoNode;
    *largerLink = kNoNode;
    return count;
  }

  const uint8_t* data_;
  size_t size_;
  size_t lastLength_ = 0;  // the longest match found at the position before
  size_t lastDistance_ = 0;
  size_t runStart_ = 0;    // where the run of the latest position starts
  std::vector<uint32_t> pairs_;     // by the first two bytes: the newest position + 1
  std::vector<uint32_t> roots_;     // by the hash of the first three bytes
  std::vector<uint32_t> runRoots_;  // by byte and run
  std::vector<uint32_t> smaller_;
  std::vector<uint32_t> larger_;
  std::vector<uint16_t> runs_;  // by position: the run measured there
  std::vector<std::vector<RunEnd>> runEnds_;  // by byte
};

}  // namespace tree_finder
