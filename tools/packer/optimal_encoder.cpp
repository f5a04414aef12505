#include "tools/packer/optimal_encoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "package/stream_format.h"
#include "tools/packer/tree_finder.h"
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

using tree_finder::Match;
using tree_finder::TreeFinder;

using std::size_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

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
  // Every range moved `positions` on, its cost raised by `bits`.
  void Shift(uint32_t positions, uint64_t bits) {
    for (size_t i = front_; i != back_; ++i) {
      Range& range = items_[i & kMask];
      range.cost += bits;
      range.end += positions;
      range.source += positions;
    }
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

// ---- Long runs of one byte.
//
// Let a run of byte b fill [s, e) (s = 0 or data[s - 1] != b) and f(t) be the fewest bits of the
// first t bytes. From a source j in (s, e) distance 1 matches every length up to
// min(kMaxLength, e - j) and is in the cheapest class and the cheapest short form, so the edges
// from j to a target t <= e are one of c(t - j) bits for every t - j up to 282 and none cheaper:
// c(1) a literal, c(2) a near short match, c(n) a long match of class 0. Let g(L) be the fewest
// bits of lengths summing to L (g(0) = 0), the cheapest way from x to t when s < x <= t <= e.
// Cutting a way to t in (s, e] at its last edge from a source at or before s, that lands at x:
//   f(t) = min over x of A(x) + g(t - x),
// A(x) the cheapest such edge into x (none lands after s + 282). c rises with n, c(a + b) <=
// c(a) + c(b) when a + b <= 282, and c(n) = c(282) = 25 for n > 141 (RunBitsHold). So g(L + 282)
// = g(L) + 25: no more, by a token of 282; no less, since in the cheapest lengths for L + 282 two
// that fit one token merge into it at no more bits, after which the longest a and any other b
// have a + b > 282, so c(a) = 25, and a, b turn into 282 and a + b - 282 <= b at no more bits:
// the others make L. For s + 282 <= t and t + 282 <= e every x with an A(x) lies at or before t:
//   f(t + 282) = f(t) + 25.
// The state of the path at the start of step q (the costs read from q on, the costs and steps
// ahead, the queues, the reach ring) follows from the costs of q - 282 to q - 1 and the edges out
// of them. When s + 282 <= q - 282 and q + 282k <= e - 282, those positions and the ones 282k
// later have b before them and kMaxLength + 1 bytes of b from them: the finder finds distance 1
// at 282 alone at each, their edges are alike and their costs differ by 25k. So the state at
// q + 282k is the one at q moved 282k on, costs raised by 25k; each t between takes the token of
// 282 bytes at distance 1 from t - 282 > s, as f(t) = f(t - 282) + 25.
constexpr size_t kRunPeriod = kMaxLength;
constexpr uint32_t kRunPeriodBits = kTokenBits.longMatch[0][kMaxLength];
constexpr size_t kSkipFrom = 2 * kRunPeriod;  // from the run's first byte

// The bits of the cheapest token of each length from inside a run, as above.
constexpr uint32_t RunBits(size_t n) {
  return n == 1 ? sf::kLiteralBits : n == 2 ? sf::kNearShortBits : kTokenBits.longMatch[0][n];
}
constexpr bool RunBitsHold() {
  for (size_t a = 1; a <= kRunPeriod; ++a) {
    if (a > 1 && RunBits(a) < RunBits(a - 1)) return false;
    if (a > kRunPeriod / 2 && RunBits(a) != kRunPeriodBits) return false;
    for (size_t b = 1; a + b <= kRunPeriod; ++b) {
      if (RunBits(a + b) > RunBits(a) + RunBits(b)) return false;
    }
  }
  return kRunPeriodBits == 25;
}
static_assert(RunBitsHold(), "the bits of a run repeat every kMaxLength bytes");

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

  size_t runStart = 0;  // where the run of data[q] starts
  for (size_t q = 0;; ++q) {
    if (q < size && q != 0 && data[q] != data[q - 1]) runStart = q;
    if (q == runStart + kSkipFrom) {
      size_t end = q;
      while (end < size && data[end] == data[q]) ++end;
      if (end - q >= 2 * kRunPeriod) {
        // From q to q + shift, as shown above: q + shift <= end - 282.
        const size_t periods = (end - q) / kRunPeriod - 1;
        const size_t shift = periods * kRunPeriod;
        const uint64_t bits = periods * uint64_t{kRunPeriodBits};
        // The costs read from q on: q - 27 to q - 1 and those reached ahead, to q + 9.
        constexpr size_t kBack = kRangeCodesOf[1].first;
        constexpr size_t kAhead = kFirstRangeLength - 1;
        uint64_t kept[kBack + kAhead];
        for (size_t i = 0; i < kBack + kAhead; ++i) kept[i] = cost[(q - kBack + i) & kCostMask];
        std::fill(cost.begin(), cost.end(), kUnreached);
        for (size_t i = 0; i < kBack + kAhead; ++i) {
          if (kept[i] != kUnreached) cost[(q + shift - kBack + i) & kCostMask] = kept[i] + bits;
        }
        std::copy(step.begin() + q, step.begin() + q + kAhead, step.begin() + q + shift);
        std::fill(step.begin() + q, step.begin() + q + shift, Step(kRunPeriod, 1));
        for (RangeMinimum& r : ranges) r.Shift(static_cast<uint32_t>(shift), bits);
        // The reach ring holds distance 1 at 282 in every class at every slot already.
        const Match inRun{static_cast<uint16_t>(kMaxLength), 1};
        greedy.Repeat(q + shift, inRun);
        finder.SkipInRun(q, q + shift);
        q += shift;
      }
    }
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
