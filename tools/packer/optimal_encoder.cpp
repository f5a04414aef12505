#include "tools/packer/optimal_encoder.h"

#include <cstdint>
#include <limits>

#include "package/stream_format.h"
#include "tools/packer/match_length.h"
#include "tools/packer/stream_writer.h"

// A shortest path over the input positions 0 to size: an edge from p is a literal (to p + 1), a
// short match (to p + 2) or a long match of length n (to p + n), weighted by its exact stream
// bits. A token's bits depend on its distance only through the distance's class (and, for a short
// match, its form), so for each length the nearest distance that matches that far is the only one
// worth an edge: a nearer distance is never in a dearer class.
//
// Positions are settled in order. cost[q] is the fewest bits that produce the first q bytes; step
// records the last token of that cheapest way. Lengths 3 to 10 are relaxed edge by edge. Lengths
// 11 to 26 and 27 to 282 each cost the same for every length of one class, so from each p they
// form one range of targets per class and code; a range's targets start at p + 11 (p + 27) and
// end at p + min(26, M) (p + M), where M is the longest match of that class or a nearer one.
// Since a match at p continues at p + 1 one byte shorter, M(p + 1) >= M(p) - 1: the ranges of one
// class and code start and end in order, and the cheapest covering q is the front of a monotone
// queue (a sliding-window minimum).

namespace {

namespace sf = stream_format;

using std::size_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

constexpr size_t kWindow = sf::kWindow;
constexpr size_t kMaxLength = sf::kMaxLongLength;
constexpr unsigned kClasses = sf::kDistanceClassCount;
constexpr size_t kProgressStep = size_t{1} << 20;

// ---- Bits of each token, by table.

struct TokenBits {
  uint32_t longMatch[kClasses][kMaxLength + 1];  // by class and length (3 to 282)
};

constexpr TokenBits BuildTokenBits() {
  TokenBits t{};
  for (unsigned c = 0; c < kClasses; ++c) {
    for (uint32_t n = sf::kMinLongLength; n <= kMaxLength; ++n) {
      t.longMatch[c][n] = sf::LongMatchBits(c, n);
    }
  }
  return t;
}
constexpr TokenBits kTokenBits = BuildTokenBits();

// ---- The match finder.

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

// ---- The shortest path.

constexpr uint64_t kUnreached = std::numeric_limits<uint64_t>::max();
constexpr size_t kCostSlots = 512;  // > kMaxLength + the longest look back (27): a ring
constexpr size_t kCostMask = kCostSlots - 1;
static_assert(kCostSlots > kMaxLength + sf::kLengthCodes[sf::kLengthCodeWithByte].base,
              "the cost ring holds every position a step reads or writes");

// A step: the token that reaches a position, as length (1: a literal) and distance.
constexpr unsigned kStepLengthBits = 9;
constexpr uint32_t Step(size_t length, size_t distance) {
  return static_cast<uint32_t>(length | distance << kStepLengthBits);
}
static_assert(kMaxLength < (1u << kStepLengthBits), "a step's length fits its field");

// Targets p + first to p + last (the range's `end`), all at `cost`, by the token of `distance`.
struct Range {
  uint64_t cost;
  uint32_t end;
  uint32_t source;
  uint32_t distance;
};

// The cheapest of the ranges pushed so far that still cover q, for q rising; the ranges are
// pushed in the order they start, and their ends never fall.
class RangeMinimum {
 public:
  void Push(const Range& range) {
    while (back_ != front_ && items_[(back_ - 1) & kMask].cost >= range.cost) --back_;
    items_[back_++ & kMask] = range;
  }
  const Range* Front(size_t q) {
    while (front_ != back_ && items_[front_ & kMask].end < q) ++front_;
    return front_ == back_ ? nullptr : &items_[front_ & kMask];
  }

 private:
  static constexpr size_t kSize = 512;  // > kMaxLength: ranges alive at once
  static constexpr size_t kMask = kSize - 1;
  Range items_[kSize];
  size_t front_ = 0;
  size_t back_ = 0;
};

// The longest match at a position whose distance lies in each class or a nearer one, and that
// distance; 0 when there is none of 3 bytes or more.
struct Reach {
  uint16_t length[kClasses];
  uint16_t distance[kClasses];
};
constexpr size_t kReachSlots = 32;  // > the longest look back (27): a ring

// The two length codes whose lengths all cost the same in one class.
struct RangeCode {
  uint32_t first;
  uint32_t last;
};
constexpr unsigned kRangeCodes = 2;
constexpr RangeCode kRangeCodesOf[kRangeCodes] = {
    {sf::kLengthCodes[sf::kLengthCodeWithByte - 1].base,
     sf::kLengthCodes[sf::kLengthCodeWithByte].base - 1},
    {sf::kLengthCodes[sf::kLengthCodeWithByte].base, sf::kMaxLongLength},
};
constexpr uint32_t kFirstRangeLength = kRangeCodesOf[0].first;  // below it: edge by edge
static_assert(kFirstRangeLength == 11 && kRangeCodesOf[0].last == 26, "codes 4 and 5");
static_assert(kReachSlots > kRangeCodesOf[1].first, "the reach ring holds every range source");

// Counts the stream of the greedy packer (EncodePacked) from the matches the finder gives at the
// positions where that packer takes a token: the longest match is the last one found, at its
// nearest distance, and the nearest match of 2 bytes or more is the first.
class GreedyCount {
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

std::vector<uint8_t> EncodeBest(const uint8_t* data, size_t size, const EncodeProgress& progress,
                                size_t* greedyBytes) {
  GreedyCount greedy;
  TreeFinder finder(data, size);
  std::vector<uint32_t> step(size + 1, 0);
  std::vector<uint64_t> cost(kCostSlots, kUnreached);
  std::vector<Reach> reach(kReachSlots);
  std::vector<RangeMinimum> ranges(kRangeCodes * kClasses);
  std::vector<Match> matches(kMaxLength);
  uint32_t live = 0;  // bit r * kClasses + c: ranges[that] may hold a range
  size_t nextReport = kProgressStep;
  cost[0] = 0;

  auto relax = [&cost, &step](size_t target, uint64_t bits, uint32_t how) {
    if (bits < cost[target & kCostMask]) {
      cost[target & kCostMask] = bits;
      step[target] = how;
    }
  };

  for (size_t q = 0;; ++q) {
    // Ranges whose first target is q.
    for (unsigned r = 0; r < kRangeCodes; ++r) {
      const RangeCode& code = kRangeCodesOf[r];
      if (q < code.first) continue;
      const size_t source = q - code.first;
      const Reach& from = reach[source & (kReachSlots - 1)];
      if (from.length[kClasses - 1] < code.first) continue;  // no match that long at all
      uint16_t nearer = 0;
      for (unsigned c = 0; c < kClasses; ++c) {
        const uint32_t m = from.length[c];
        // A class whose longest match is no longer than a nearer class's adds nothing.
        if (m >= code.first && m > nearer) {
          const uint32_t last = m < code.last ? m : code.last;
          live |= 1u << (r * kClasses + c);
          ranges[r * kClasses + c].Push(
              Range{cost[source & kCostMask] + kTokenBits.longMatch[c][code.first],
                    static_cast<uint32_t>(source + last), static_cast<uint32_t>(source),
                    from.distance[c]});
        }
        nearer = from.length[c] > nearer ? from.length[c] : nearer;
      }
    }
    uint64_t here = cost[q & kCostMask];
    for (uint32_t pending = live; pending != 0; pending &= pending - 1) {
      const unsigned i = static_cast<unsigned>(__builtin_ctz(pending));
      const Range* cheapest = ranges[i].Front(q);
      if (cheapest == nullptr) {
        live &= ~(1u << i);
      } else if (cheapest->cost < here) {
        here = cheapest->cost;
        step[q] = Step(q - cheapest->source, cheapest->distance);
      }
    }
    cost[q & kCostMask] = here;
    if (q == size) break;
    cost[(q + kMaxLength) & kCostMask] = kUnreached;  // the slot last held q + kMaxLength - 512

    relax(q + 1, here + sf::kLiteralBits, Step(1, 0));
    Reach& mine = reach[q & (kReachSlots - 1)];
    mine = Reach{};
    const size_t found = finder.FindAndInsert(q, matches.data());
    greedy.At(q, matches.data(), found);
    if (found != 0) {
      const uint32_t nearest = matches[0].distance;
      if (nearest <= sf::kShortReach) {
        relax(q + sf::kShortLength, here + sf::ShortMatchBits(nearest),
              Step(sf::kShortLength, nearest));
      }
      // Matches come by growing distance: the last one within each class's reach is the longest
      // of that class or a nearer one.
      size_t i = 0;
      uint16_t length = 0;
      uint16_t distance = 0;
      for (unsigned c = 0; c < kClasses; ++c) {
        for (; i < found && matches[i].distance <= sf::kDistanceClasses[c].last; ++i) {
          if (matches[i].length >= sf::kMinLongLength) {
            length = matches[i].length;
            distance = matches[i].distance;
          }
        }
        mine.length[c] = length;
        mine.distance[c] = distance;
      }
      // Lengths 3 to 10, each by the nearest class that reaches it.
      uint32_t n = sf::kMinLongLength;
      for (unsigned c = 0; c < kClasses; ++c) {
        const uint32_t upTo = mine.length[c] < kFirstRangeLength ? mine.length[c]
                                                                   : kFirstRangeLength - 1;
        for (; n <= upTo; ++n) {
          relax(q + n, here + kTokenBits.longMatch[c][n], Step(n, mine.distance[c]));
        }
      }
    }
    if (progress && q + 1 >= nextReport) {
      progress(q + 1);
      nextReport = q + 1 + kProgressStep;
    }
  }

  // The tokens, from the end back, then written in order.
  std::vector<uint32_t> tokens;
  for (size_t q = size; q != 0;) {
    tokens.push_back(step[q]);
    q -= step[q] & ((1u << kStepLengthBits) - 1);
  }
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(cost[size & kCostMask] / 8) + 16);
  StreamWriter writer(out);
  size_t p = 0;
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    const size_t length = *it & ((1u << kStepLengthBits) - 1);
    const size_t distance = *it >> kStepLengthBits;
    if (length == 1) {
      WriteLiteral(writer, data[p]);
    } else if (length == sf::kShortLength) {
      WriteShortMatch(writer, distance);
    } else {
      WriteLongMatch(writer, distance, length);
    }
    p += length;
  }
  WriteEndMarker(writer);
  writer.Finish();
  if (progress) progress(size);
  *greedyBytes = greedy.Bytes();
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePackedBest(const std::uint8_t* data, std::size_t size,
                                           const EncodeProgress& progress) {
  // Positions are kept in 32 bits.
  if (size >= UINT32_MAX) return EncodePacked(data, size, progress);
  size_t greedyBytes = 0;
  std::vector<uint8_t> best = EncodeBest(data, size, progress, &greedyBytes);
  // The fewest bits may still leave more of the last control word empty than the greedy stream
  // does: then the greedy stream is shorter (by less than a word), and it is the one returned.
  if (greedyBytes >= best.size()) return best;
  std::vector<uint8_t> greedy = EncodePacked(data, size);
  return greedy.size() < best.size() ? greedy : best;
}
