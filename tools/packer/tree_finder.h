#pragma once
// The exact match finder of the optimal packer: at each position, the nearest earlier position
// within the window that matches for each length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "package/stream_format.h"
#include "tools/packer/match_length.h"

namespace tree_finder {

using std::size_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

constexpr size_t kWindow = stream_format::kWindow;
constexpr size_t kMaxLength = stream_format::kMaxLongLength;

struct Match {
  uint16_t length;
  uint16_t distance;
};
static_assert(kWindow <= UINT16_MAX && kMaxLength <= UINT16_MAX, "a match fits its fields");

// Slots of the runs by position: more than kWindow, so that a slot outlives its position's reach.
constexpr size_t kTreeSlots = 16384;
constexpr size_t kTreeMask = kTreeSlots - 1;
constexpr uint32_t kNoNode = 0;       // no position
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
// - r < 3: the tree of the hash of its first three bytes, none of them all equal. A position with
//   r >= 3 starts with b b b, so it shares at most two bytes with p.
// - r >= 3: the tree of the hash of b, r and the byte c after the run; a position of byte b and
//   run r' != r shares exactly min(r, r') bytes with p. So the positions that match p longer than
//   r all start with r bytes b and then c, and are in p's tree; those matching up to r bytes are
//   the ones of byte b whose run is that long: when p - 1 is one of them the nearest for every
//   length up to r is p - 1 (the pair), else p starts its run and they lie in the earlier runs of
//   b, the nearest for length n being the one n bytes before the end of the newest run of b of n
//   bytes or more. Inside a long run the trees stay small (a node per earlier run), where one tree
//   for all would grow a chain per run; and keyed by c too, a tree holds no run that parts from p
//   right after the run, as the runs of zeros before unrelated data do.
// Hashes of unrelated keys may share a tree: the walk compares every node from its first byte on
// (skipping what is known to be equal), so a tree may hold any positions.
class TreeFinder {
 public:
  TreeFinder(const uint8_t* data, size_t size) : data_(data), size_(size), tables_(TakeSpare()) {
    if (size > UINT32_MAX - 1 - tables_->base) {
      std::fill(tables_->pairs.begin(), tables_->pairs.end(), kNoNode);
      std::fill(tables_->roots.begin(), tables_->roots.end(), kNoNode);
      tables_->base = 0;
    }
    for (std::vector<RunEnd>& ends : tables_->runEnds) ends.clear();
    base_ = tables_->base;
    pairs_ = tables_->pairs.data();
    roots_ = tables_->roots.data();
    nodes_ = tables_->nodes.data();
    runs_ = tables_->runs.data();
    runEnds_ = tables_->runEnds.data();
  }
  ~TreeFinder() {
    // The next finder's stamps start past every stamp of this one by more than kWindow.
    const uint64_t next = uint64_t{base_} + size_ + kWindow + 1;
    tables_->base = next < UINT32_MAX ? static_cast<uint32_t>(next) : UINT32_MAX - 1;
    Spares& spares = TheSpares();
    const std::lock_guard<std::mutex> lock(spares.mutex);
    // A vector that cannot grow keeps the tables it has: these go back to the system.
    if (spares.tables.size() < spares.tables.capacity()) spares.tables.push_back(std::move(tables_));
  }
  TreeFinder(const TreeFinder&) = delete;
  TreeFinder& operator=(const TreeFinder&) = delete;

  // The matches at p of 2 bytes or more within kWindow, by growing length and distance, each the
  // nearest of its length or longer; then inserts p. Positions come in order, each once. out
  // holds kMaxLength entries. Returns how many were written.
  size_t FindAndInsert(size_t p, Match* out) {
    FetchAhead(p + kAhead);
    MeasureRun(p);
    const size_t count = Walk(p, out, HintAfterLast(1));
    Remember(out, count);
    return count;
  }

  // FindAndInsert at p, then at p + 1: returns the count at p, and the count at p + 1 in
  // *nextCount. When both go into trees of three-byte keys, and not the same one, the two walks go
  // down side by side, one node of each in turn, so that the loads of one overlap the other's.
  size_t FindAndInsertTwo(size_t p, Match* out, Match* nextOut, size_t* nextCount) {
    const uint8_t* const here = data_ + p;
    const bool apart =
        size_ - p >= 4 && (here[0] != here[1] || here[0] != here[2]) &&
        (here[1] != here[2] || here[1] != here[3]) && Hash(KeyOf(here)) != Hash(KeyOf(here + 1));
    if (!apart) {
      const size_t count = FindAndInsert(p, out);
      *nextCount = FindAndInsert(p + 1, nextOut);
      return count;
    }
    FetchAhead(p + kAhead);
    FetchAhead(p + kAhead + 1);
    MeasureRun(p);
    MeasureRun(p + 1);
    // Neither starts with three equal bytes: p and p + 1 read different entries of the pair table
    // and no tree's walk reads the runs, so each finds what it would find one after the other.
    // The longest match at p is not known before p + 1 is searched: the one at p - 1 goes on there
    // two bytes shorter.
    const Hint hint = HintAfterLast(1);
    const Hint nextHint = HintAfterLast(2);
    size_t best = 1;
    size_t nextBest = 1;
    size_t count = PairMatch(p, out, hint, &best);
    *nextCount = PairMatch(p + 1, nextOut, nextHint, &nextBest);
    // p's walk may pass the node kWindow - 1 before p, whose slot is p + 1's: p + 1's links are
    // written there when both walks are over, as they would be after p's walk.
    Node nextNode;
    Descent first = BeginDescent(p, roots_[Hash(KeyOf(here))], 0, hint, best, count, out,
                                 &nodes_[p & kNodeMask]);
    Descent second = BeginDescent(p + 1, roots_[Hash(KeyOf(here + 1))], 0, nextHint, nextBest,
                                  *nextCount, nextOut, &nextNode);
    bool firstGoes = Step<false>(first);
    bool secondGoes = Step<false>(second);
    while (firstGoes && secondGoes) {
      firstGoes = Step<false>(first);
      secondGoes = Step<false>(second);
    }
    while (firstGoes) firstGoes = Step<false>(first);
    while (secondGoes) secondGoes = Step<false>(second);
    nodes_[(p + 1) & kNodeMask] = nextNode;
    count = first.count;
    *nextCount = second.count;
    Remember(nextOut, *nextCount);
    return count;
  }

  // Passes positions from to to - 1 as FindAndInsert would, without their matches: each of them
  // lies inside one run, after its first byte and with kMaxLength + 1 bytes of the same byte from
  // it, so that FindAndInsert would find there distance 1 at kMaxLength and nothing else, and
  // would put it in no tree. from follows the last position found or passed.
  void SkipInRun(size_t from, size_t to) {
    for (size_t p = from; p < to && p < from + kTreeSlots; ++p) runs_[p & kTreeMask] = kRunCap;
    pairs_[uint32_t{data_[from]} << 8 | data_[from]] = Stamp(to - 1);
    lastLength_ = kMaxLength;
    lastDistance_ = 1;
  }

 private:
  // What is known of the position being searched: the bytes `distance` before it agree with it
  // on at least `length` bytes (0: nothing).
  struct Hint {
    size_t distance;
    size_t length;
  };
  // The longest match at the latest position found goes on `later` positions after it, as many
  // bytes shorter.
  Hint HintAfterLast(size_t later) const {
    return Hint{lastDistance_, lastLength_ > later ? lastLength_ - later : 0};
  }
  void Remember(const Match* out, size_t count) {
    lastLength_ = count != 0 ? out[count - 1].length : 0;
    lastDistance_ = count != 0 ? out[count - 1].distance : 0;
  }

  // How far ahead of the position searched the table entries it will read are fetched.
  static constexpr size_t kAhead = 2;
  // The table entries that position `ahead` reads, fetched (unless it lies in a run, where they
  // stay the same from one position to the next).
  void FetchAhead(size_t ahead) const {
    if (ahead + 2 >= size_) return;
    const uint8_t* const at = data_ + ahead;
    if (at[0] != at[1] || at[0] != at[2]) {
      __builtin_prefetch(&pairs_[uint32_t{at[0]} << 8 | at[1]]);
      __builtin_prefetch(&roots_[Hash(KeyOf(at))]);
    }
  }

  static uint32_t KeyOf(const uint8_t* at) {
    return uint32_t{at[0]} << 16 | uint32_t{at[1]} << 8 | at[2];
  }

  static constexpr unsigned kRootBits = 16;
  // Runs are measured up to kRunCap bytes: a run of kRunCap reads as "kRunCap or more".
  static constexpr size_t kRunCap = kMaxLength + 1;
  static constexpr size_t kTreeRun = 3;  // the shortest run with a tree of its own
  // From this run length on, two positions compare by their runs first.
  static constexpr size_t kLongRun = 16;

  // A tree node: the stamps of its smaller and its larger child. A child farther than kWindow
  // from its parent is out of reach of every position after the parent, and so is its whole
  // subtree; none is written as the stamp kWindow + 1 before the position being inserted, which
  // is newer than the parent.
  struct Node {
    uint32_t child[2];
  };
  // A node in reach of p (at most kWindow before it) keeps its slot until p is inserted; the one
  // kWindow before p shares p's slot, and the walk ends there.
  static constexpr size_t kNodeSlots = kWindow;
  static constexpr size_t kNodeMask = kNodeSlots - 1;
  static_assert((kNodeSlots & kNodeMask) == 0 && kNodeSlots >= kWindow, "slots by position");

  // An earlier run of one byte: where it ended and its length (at most kRunCap).
  struct RunEnd {
    uint32_t end;
    uint32_t length;
  };

  // The tables of a finder, kept for the next finder, which would otherwise spend more time
  // getting them from the system and clearing them than a small input takes. Each
  // finder stamps its positions past every stamp of the one before by more than kWindow: the
  // entries left over read as out of reach, and the nodes and runs are read only at positions
  // this finder has written.
  struct Tables {
    std::vector<uint32_t> pairs = std::vector<uint32_t>(1u << 16, kNoNode);
    std::vector<uint32_t> roots = std::vector<uint32_t>(1u << kRootBits, kNoNode);
    std::vector<Node> nodes = std::vector<Node>(kNodeSlots);
    std::vector<uint16_t> runs = std::vector<uint16_t>(kTreeSlots);
    std::vector<std::vector<RunEnd>> runEnds = std::vector<std::vector<RunEnd>>(256);
    uint32_t base = 0;  // the first stamp, less 1
  };
  // The tables of the finders that are gone, for the finders to come on any thread: as many as
  // finders have run at once (a packer that runs its finder on a thread of its own makes one
  // there per stream), at most kSpareTables.
  static constexpr size_t kSpareTables = 8;
  struct Spares {
    std::mutex mutex;
    std::vector<std::unique_ptr<Tables>> tables;
    Spares() { tables.reserve(kSpareTables); }
  };
  static Spares& TheSpares() {
    static Spares spares;
    return spares;
  }
  static std::unique_ptr<Tables> TakeSpare() {
    Spares& spares = TheSpares();
    {
      const std::lock_guard<std::mutex> lock(spares.mutex);
      if (!spares.tables.empty()) {
        std::unique_ptr<Tables> tables = std::move(spares.tables.back());
        spares.tables.pop_back();
        return tables;
      }
    }
    return std::make_unique<Tables>();
  }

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
      if (p - runStart_ >= kTreeRun) EndRun(data_[p - 1], p, p - runStart_);
      runStart_ = p;
    }
  }

  // The runs of one byte of kTreeRun bytes or more, newest last, each longer than every newer
  // one: a run no longer than a newer one is never the nearest for any length.
  void EndRun(uint8_t byte, size_t end, size_t length) {
    if (length > kRunCap) length = kRunCap;
    std::vector<RunEnd>& ends = runEnds_[byte];
    while (!ends.empty() && ends.back().length <= length) ends.pop_back();
    ends.push_back(RunEnd{static_cast<uint32_t>(end), static_cast<uint32_t>(length)});
  }

  // Bytes p shares with q, knowing `known` of them already (at most limit).
  size_t Shared(size_t p, size_t q, size_t known, size_t limit, const Hint& hint) const {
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
    return SharedAndSide(data_ + p, p - q, known, limit, hint) >> 1;
  }

  // The nearest match of 2 bytes or more at p, from the pair table, which then holds p; *best
  // is its length (unchanged when there is none). At least two bytes are left from p.
  size_t PairMatch(size_t p, Match* out, const Hint& hint, size_t* best) {
    const uint8_t* const here = data_ + p;
    uint32_t& pair = pairs_[uint32_t{here[0]} << 8 | here[1]];
    const uint32_t stamp = Stamp(p);
    size_t count = 0;
    if (pair != kNoNode && stamp - pair <= kWindow) {
      const size_t distance = stamp - pair;
      *best = Shared(p, p - distance, 2, LimitAt(p), hint);
      out[count++] = Match{static_cast<uint16_t>(*best), static_cast<uint16_t>(distance)};
    }
    pair = stamp;
    return count;
  }

  // How far a match at p may reach: kMaxLength bytes or the end of the input.
  size_t LimitAt(size_t p) const { return size_ - p < kMaxLength ? size_ - p : kMaxLength; }

  size_t Walk(size_t p, Match* out, const Hint& hint) {
    const size_t left = size_ - p;
    if (left < 2) return 0;
    const size_t limit = LimitAt(p);
    const uint8_t* const here = data_ + p;
    size_t best = 1;
    size_t count = PairMatch(p, out, hint, &best);
    if (left < 3) return count;  // no later position can share three bytes with p

    const size_t run = runs_[p & kTreeMask];
    if (run < kTreeRun) {
      return Descend<false>(p, roots_[Hash(KeyOf(here))], 0, hint, best, count, out);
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
    const uint32_t key = 1u << 31 | uint32_t{here[0]} << 20 | static_cast<uint32_t>(run) << 8 |
                         here[run];
    return Descend<true>(p, roots_[Hash(key)], run, hint, best, count, out);
  }

  // How many bytes p (at here) shares with the node `distance` bytes before it, knowing `known`
  // of them already, times 2, plus 1 when the node is the smaller (it parts from p on a smaller
  // byte; a node that matches all of limit is the larger).
  size_t SharedAndSide(const uint8_t* here, size_t distance, size_t known, size_t limit,
                       const Hint& hint) const {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Most nodes part within 8 bytes of what is known: one load of each, and the first bytes
    // that differ order the two like the words read with their first byte the most significant.
    if (limit - known >= 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, here - distance + known, 8);
      std::memcpy(&y, here + known, 8);
      if (x != y) {
        return (known + static_cast<size_t>(__builtin_ctzll(x ^ y)) / 8) * 2 +
               (__builtin_bswap64(x) < __builtin_bswap64(y));
      }
    }
#endif
    return SharedAndSideFar(here, distance, known, limit, hint);
  }

  // SharedAndSide, for a node that shares 8 bytes or more past `known`, or near the end of the
  // input. The hint's length is at most limit.
  __attribute__((noinline)) size_t SharedAndSideFar(const uint8_t* here, size_t distance,
                                                    size_t known, size_t limit,
                                                    const Hint& hint) const {
    const uint8_t* const there = here - distance;
    if (distance == hint.distance && hint.length > known) known = hint.length;
    const size_t n = known + CommonLength(there + known, here + known, limit - known);
    return n * 2 + (n < limit && there[n] < here[n]);
  }

  // A position as the tables hold it: 1 and up from base_, never kNoNode.
  uint32_t Stamp(size_t p) const { return base_ + static_cast<uint32_t>(p) + 1; }

  static uint32_t Hash(uint32_t key) { return (key * 2654435761u) >> (32 - kRootBits); }

  // The search and insertion of p in a tree, one node per Step.
  struct Descent {
    size_t p;
    const uint8_t* here;
    uint32_t stamp;
    size_t run;  // in a run tree: how many bytes from p equal its first
    size_t limit;
    const Hint* hint;
    // Where the next smaller node goes (the larger child of the smaller bound, at first p's
    // smaller child) and the next larger one; how many bytes p shares with each bound: every node
    // still below the walk shares at least the fewer of the two.
    uint32_t* smallerLink;
    uint32_t* largerLink;
    size_t smallerShared;
    size_t largerShared;
    size_t distance;  // of the node to visit; past kWindow: none
    // The matches so far, and the longest one's length.
    size_t best;
    size_t count;
    Match* out;
  };

  // p becomes the root of the tree at root; its links are written to *links.
  Descent BeginDescent(size_t p, uint32_t& root, size_t run, const Hint& hint, size_t best,
                       size_t count, Match* out, Node* links) {
    const uint32_t top = root;
    const uint32_t stamp = Stamp(p);
    root = stamp;
    return Descent{p,
                   data_ + p,
                   stamp,
                   run,
                   LimitAt(p),
                   &hint,
                   &links->child[0],
                   &links->child[1],
                   0,
                   0,
                   top != kNoNode ? stamp - top : kWindow + 1,
                   best,
                   count,
                   out};
  }

  // Visits the next node, appending its match when longer than the best; false when the walk is
  // over, all its links written. In a run tree (kRuns), the earlier runs may have given a node's
  // match up to the run already.
  template <bool kRuns>
  __attribute__((always_inline)) bool Step(Descent& d) {
    if (d.distance > kWindow) {
      const uint32_t none = d.stamp - static_cast<uint32_t>(kWindow + 1);
      *d.smallerLink = none;
      *d.largerLink = none;
      return false;
    }
    // Both children, read before this step writes any link.
    Node* const node = &nodes_[(d.p - d.distance) & kNodeMask];
    const uint32_t smallerChild = node->child[0];
    const uint32_t largerChild = node->child[1];
    size_t known = d.smallerShared < d.largerShared ? d.smallerShared : d.largerShared;
    if constexpr (kRuns) {
      // A node of p's first byte shares at least the shorter of the two runs.
      const size_t q = d.p - d.distance;
      const size_t other = data_[q] == d.here[0] ? runs_[q & kTreeMask] : 0;
      const size_t shorter = other < d.run ? other : d.run;
      known = shorter > known ? shorter : known;
    }
    const size_t parted = SharedAndSide(d.here, d.distance, known, d.limit, *d.hint);
    const size_t n = parted >> 1;
    const bool smaller = (parted & 1) != 0;
    if constexpr (kRuns) {
      if (n > d.best && d.count != 0 && d.out[d.count - 1].distance == d.distance) --d.count;
    }
    d.out[d.count] = Match{static_cast<uint16_t>(n), static_cast<uint16_t>(d.distance)};
    d.count += n > d.best;
    d.best = n > d.best ? n : d.best;
    if (d.distance == kWindow || n == kMaxLength) {
      // At kWindow, q's children are all farther than kWindow: the walk ends, and q, out of
      // reach of every later position, is left out of p's tree (q's slot may be p's). A node
      // that agrees with p on all kMaxLength bytes is replaced by p.
      const bool atWindow = d.distance == kWindow;
      const uint32_t none = d.stamp - static_cast<uint32_t>(kWindow + 1);
      *d.smallerLink = atWindow ? none : smallerChild;
      *d.largerLink = atWindow ? none : largerChild;
      return false;
    }
    const uint32_t q = d.stamp - static_cast<uint32_t>(d.distance);
    if constexpr (kRuns) {
      // In a run tree the walk tends to keep one way from step to step, which a branch
      // predicts (binaries: 7 % faster than selects).
      if (smaller) {
        *d.smallerLink = q;
        d.smallerLink = &node->child[1];
        d.smallerShared = n;
        d.distance = d.stamp - largerChild;
      } else {
        *d.largerLink = q;
        d.largerLink = &node->child[0];
        d.largerShared = n;
        d.distance = d.stamp - smallerChild;
      }
      return true;
    }
    // Elsewhere which way the walk goes is as good as random: it is chosen by selects.
    *(smaller ? d.smallerLink : d.largerLink) = q;
    d.smallerLink = smaller ? &node->child[1] : d.smallerLink;
    d.largerLink = smaller ? d.largerLink : &node->child[0];
    d.smallerShared = smaller ? n : d.smallerShared;
    d.largerShared = smaller ? d.largerShared : n;
    d.distance = d.stamp - (smaller ? largerChild : smallerChild);
    return true;
  }

  // The search and insertion of p in the tree at root; appends the matches longer than best.
  template <bool kRuns>
  size_t Descend(size_t p, uint32_t& root, size_t run, const Hint& hint, size_t best, size_t count,
                 Match* out) {
    Descent d = BeginDescent(p, root, run, hint, best, count, out, &nodes_[p & kNodeMask]);
    while (Step<kRuns>(d)) {
    }
    return d.count;
  }

  const uint8_t* data_;
  size_t size_;
  size_t lastLength_ = 0;  // the longest match found at the position before
  size_t lastDistance_ = 0;
  size_t runStart_ = 0;    // where the run of the latest position starts
  std::unique_ptr<Tables> tables_;
  uint32_t base_;      // the stamp of position 0, less 1
  uint32_t* pairs_;    // by the first two bytes: the stamp of the newest position
  uint32_t* roots_;    // by the hash of the first three bytes (or of a run): a stamp
  Node* nodes_;        // by position
  uint16_t* runs_;     // by position: the run measured there
  std::vector<RunEnd>* runEnds_;  // by byte
};

}  // namespace tree_finder
