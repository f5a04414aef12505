#include "tools/packer/optimal_encoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "package/stream_format.h"
#include "tools/packer/match_feed.h"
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

using match_feed::Found;
using match_feed::MatchFeed;
using match_feed::Reach;

using std::size_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

constexpr size_t kMaxLength = sf::kMaxLongLength;
constexpr unsigned kClasses = sf::kDistanceClassCount;
constexpr size_t kProgressStep = size_t{1} << 20;
// Positions between the writes of the tokens that are settled already.
constexpr size_t kWriteStep = size_t{1} << 14;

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
// A ring: a step writes up to kMaxLength ahead and reads up to 27 back, as does the pass over a
// long run's first 282 positions (kLongRun).
constexpr size_t kCostSlots = 1024;
constexpr size_t kCostMask = kCostSlots - 1;
static_assert(kCostSlots > kMaxLength + sf::kLengthCodes[sf::kLengthCodeWithByte].base,
              "the cost ring holds every position a step reads or writes");

// A step: the token that reaches a position, as length (1: a literal) and distance.
constexpr unsigned kStepLengthBits = 9;
constexpr uint32_t kStepLength = (1u << kStepLengthBits) - 1;
constexpr uint32_t Step(size_t length, size_t distance) {
  return static_cast<uint32_t>(length | distance << kStepLengthBits);
}
static_assert(kMaxLength < (1u << kStepLengthBits), "a step's length fits its field");

// ---- Writing the tokens while the path goes on.
//
// step[t] gives the last token of the cheapest way to t, so the ways back from the settled
// positions form a tree. The tokens are at most kMaxLength long, so the cheapest way to any
// later position, the whole input's among them, has a token border among the last kMaxLength
// settled positions, and from there goes back as that position's way does. The ways back from
// all of these meet at a position M: the way to M is part of the final one, and its tokens can
// be written before the path is over.

// The latest position on the ways back from both a and b.
size_t Meet(const uint32_t* step, size_t a, size_t b) {
  while (a != b) {
    if (a > b) {
      a -= step[a] & kStepLength;
    } else {
      b -= step[b] & kStepLength;
    }
  }
  return a;
}

// Writes the tokens of the way back from `to` down to `from`, a position on it: each goes into
// the step entry of the position where it starts (read first: the token that ends there), then
// they are written in order. The step entries from `from` to `to` - 1 are of no use after.
void WriteTokens(const uint8_t* data, uint32_t* step, size_t from, size_t to,
                 StreamWriter& writer) {
  if (to == from) return;
  uint32_t token = step[to];
  for (size_t q = to; q != from;) {
    const size_t start = q - (token & kStepLength);
    const uint32_t before = start != from ? step[start] : 0;
    step[start] = token;
    token = before;
    q = start;
  }
  for (size_t p = from; p < to;) {
    const size_t length = step[p] & kStepLength;
    const size_t distance = step[p] >> kStepLengthBits;
    if (length == 1) {
      WriteLiteral(writer, data[p]);
    } else if (length == sf::kShortLength) {
      WriteShortMatch(writer, distance);
    } else {
      WriteLongMatch(writer, distance, length);
    }
    p += length;
  }
}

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
  void Clear() { front_ = back_; }

 private:
  static constexpr size_t kSize = 512;  // > kMaxLength: ranges alive at once
  static constexpr size_t kMask = kSize - 1;
  Range items_[kSize];
  size_t front_ = 0;
  size_t back_ = 0;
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
// A(x) the cheapest such edge into x (none lands after s + 282). c does not fall as n grows,
// c(a + b) <= c(a) + c(b) when a + b <= 282, and c(n) = c(282) = 25 for n > 141 (RunBitsHold).
// So g does not fall either (a shorter last token costs no more), and g(L + 282) = g(L) + 25: no
// more, by a token of 282; no less, since in the cheapest lengths for L + 282 two that fit one
// token merge into it at no more bits, after which the longest a and any other b have
// a + b > 282, so c(a) = 25, and a, b turn into 282 and a + b - 282 <= b at no more bits: the
// others make L. For t >= s + 282 every x with an A(x) lies at or before t, hence
//   f does not fall from s + 282 to e, and f(t + 282) = f(t) + 25 while t + 282 <= e.
// The inside of a run of 591 bytes or more is therefore not walked position by position. At
// s + 1 the edges from sources at or before s into s + 1 to s + 282 are known: the literals, short
// matches and lengths 3 to 10 relaxed into the cost ring, and the ranges, in the queues or still
// to be pushed from the sources s - 26 to s. Taking the cheapest of them into each target as A,
// FillRunHead gives f for s + 1 to s + 282 from A and c alone (f(t) = min(A(t), f(j) + c(t - j))
// for s < j < t), the next 282 follow from them by FillRunPeriod, and every later one up to e
// repeats those 282 bytes before it, reached by the token of 282 bytes at distance 1 from
// t - 282 > s. What the walk needs of the positions before T = e - 282 from then on: the costs of
// the last 27 of them (range sources), and nothing of their edges, which end before e (distance 1
// at 282 alone, the finder would find there: they have b before them and kMaxLength + 1 bytes of
// b from them). From T to e the walk goes on with the finder (its matches there may go on past
// e), its costs known: it takes the edges that end after e alone and reads no queue before e.
// 591 bytes = 282 + 282 + 27: the positions s + 1 to s + 282 lie before T, and the costs from
// T - 27 on are those of s + 282 and later, where f does not fall and repeats; FillRunPeriod's
// positions, up to s + 564, lie in the run.
constexpr size_t kRunPeriod = kMaxLength;
constexpr uint32_t kRunPeriodBits = kTokenBits.longMatch[0][kMaxLength];
// The shortest run whose inside is not walked.
constexpr size_t kLongRun = 2 * kRunPeriod + kRangeCodesOf[1].first;
// At step s + 1 the ring holds the costs of s - 26 to s and the edges relaxed into s + 1 to
// s + 282 (a slot is cleared kMaxLength ahead).
static_assert(kCostSlots >= kRunPeriod + kRangeCodesOf[1].first + 1,
              "the ring holds a run's range sources and first period");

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

// The lengths of one bit count of RunBits: the longest of them and its bits.
struct RunBlock {
  uint32_t last;
  uint32_t bits;
};
constexpr RunBlock kRunBlocks[] = {{1, RunBits(1)}, {2, RunBits(2)},   {3, RunBits(3)},
                                   {4, RunBits(4)}, {6, RunBits(6)},   {10, RunBits(10)},
                                   {26, RunBits(26)}, {kRunPeriod, RunBits(kRunPeriod)}};
constexpr bool RunBlocksHold() {
  size_t n = 1;
  for (const RunBlock& block : kRunBlocks) {
    for (; n <= block.last; ++n) {
      if (RunBits(n) != block.bits) return false;
    }
  }
  return n == kRunPeriod + 1;
}
static_assert(RunBlocksHold(), "the blocks cover lengths 1 to 282, each of one bit count");

constexpr uint32_t RunStep(size_t n) { return Step(n, n == 1 ? 0 : 1); }

// f[i]: the fewest bits of position s + 1 + i of a run that starts at s and lasts past s + 564.
// Given for i = 0 to 281 the cheapest edge into s + 1 + i from a source at or before s (f[i], and
// steps[i] its token; f[0] is reached), fills in f[0] to f[281] and the steps into those positions:
// f[i] is also the least f[j] + c(i - j), j < i. Lengths 1 to 10 are taken one by one; lengths 11
// to 26 cost the same, their sources f[i - 26] to f[i - 11] give their least by a monotone queue;
// lengths 27 to 282 cost the same too, and since i < 282 their sources are f[0] to f[i - 27], a
// running minimum. A source is compared as key[j] = f[j] * 512 + j (j < 512; a cost below 2^40, as
// an edge into a position costs at most one token more than 9 bits a byte, the literals' way, and
// inputs are below 2^32 bytes): the least key has the least f, and its source in its low bits.
void FillRunHead(uint64_t* f, uint32_t* steps) {
  constexpr size_t kMiddle = sizeof kRunBlocks / sizeof kRunBlocks[0] - 2;  // lengths 11 to 26
  constexpr size_t kShortest = kRunBlocks[kMiddle - 1].last + 1;
  constexpr size_t kLongest = kRunBlocks[kMiddle].last;
  static_assert(kShortest == kFirstRangeLength && kLongest + 1 == kRangeCodesOf[1].first,
                "the last two blocks are the lengths of the two range codes");
  constexpr unsigned kSourceBits = 9;
  constexpr uint64_t kBefore = (uint64_t{1} << kSourceBits) - 1;  // the edge from before the run
  static_assert(kRunPeriod < kBefore, "a source fits the key's low bits");
  constexpr struct NearBits {
    uint64_t bits[kShortest];
    constexpr NearBits() : bits() {
      for (size_t n = 1; n < kShortest; ++n) bits[n] = uint64_t{RunBits(n)} << kSourceBits;
    }
    constexpr uint64_t operator[](size_t n) const { return bits[n]; }
  } kNearBits;
  constexpr uint64_t kMiddleBits = uint64_t{kRunBlocks[kMiddle].bits} << kSourceBits;
  constexpr uint64_t kLongBits = uint64_t{kRunPeriodBits} << kSourceBits;
  uint64_t key[kRunPeriod];
  uint16_t window[kRunPeriod];  // sources of lengths 11 to 26, keys rising from front to back
  size_t front = 0;
  size_t back = 0;
  uint64_t lowest = 0;  // the least key of f[0] to f[i - 27]
  for (size_t i = 0; i < kRunPeriod; ++i) {
    uint64_t best = f[i] == kUnreached ? kUnreached : f[i] << kSourceBits | kBefore;
    if (i >= kShortest - 1) {
      for (size_t n = 1; n < kShortest; ++n) {  // a loop of a fixed count, unrolled
        const uint64_t candidate = key[i - n] + kNearBits[n];
        best = candidate < best ? candidate : best;
      }
    } else {
      for (size_t n = 1; n <= i; ++n) {
        const uint64_t candidate = key[i - n] + kNearBits[n];
        best = candidate < best ? candidate : best;
      }
    }
    if (i >= kShortest) {
      const size_t j = i - kShortest;
      while (back != front && key[window[back - 1]] >= key[j]) --back;
      window[back++] = static_cast<uint16_t>(j);
      if (window[front] + kLongest < i) ++front;  // one source leaves per step
      const uint64_t candidate = key[window[front]] + kMiddleBits;
      best = candidate < best ? candidate : best;
    }
    if (i > kLongest) {
      const uint64_t entering = key[i - kLongest - 1];
      lowest = i == kLongest + 1 || entering < lowest ? entering : lowest;
      const uint64_t candidate = lowest + kLongBits;
      best = candidate < best ? candidate : best;
    }
    const size_t from = static_cast<size_t>(best & kBefore);
    f[i] = best >> kSourceBits;
    key[i] = (best & ~kBefore) | i;
    if (from != kBefore) steps[i] = RunStep(i - from);
  }
}

// f[i]: the fewest bits of position s + 1 + i of a run that starts at s and lasts past s + 564.
// Given f[0] to f[281], fills in f[282] to f[563] and the steps into those positions. Their edges
// in come from s + 1 on, c(n) bits each: f[i] is the least f[j] + c(i - j). For each block of
// lengths the least f[j] among its sources is taken, with the nearer sources of the block's
// bits added (an upper bound on their own edges, so the least stays f[i] and is one of those
// edges): the least of f[a] to f[280] (a table), and of f[281] on, where f does not fall, f[a].
void FillRunPeriod(uint64_t* f, uint32_t* steps) {
  constexpr size_t kRise = kRunPeriod - 1;  // s + 282
  uint16_t lowest[kRise];                   // lowest[a]: where f[a] to f[kRise - 1] is least
  lowest[kRise - 1] = kRise - 1;
  for (size_t i = kRise - 1; i-- > 0;) {
    lowest[i] = f[i] < f[lowest[i + 1]] ? static_cast<uint16_t>(i) : lowest[i + 1];
  }
  // From kRise + 26 on the sources of every block but the last lie where f does not fall.
  constexpr size_t kShortBlocks = sizeof kRunBlocks / sizeof kRunBlocks[0] - 1;
  constexpr size_t kPlain = kRise + kRunBlocks[kShortBlocks - 1].last;
  for (size_t i = kRunPeriod; i < 2 * kRunPeriod; ++i) {
    if (i >= kPlain && i < kRise + kRunPeriod) {
      size_t from = i - 1;
      uint64_t best = f[from] + kRunBlocks[0].bits;
      for (size_t k = 1; k < kShortBlocks; ++k) {
        const size_t j = i - kRunBlocks[k].last;
        if (f[j] + kRunBlocks[k].bits < best) {
          best = f[j] + kRunBlocks[k].bits;
          from = j;
        }
      }
      if (f[lowest[i - kRunPeriod]] + kRunPeriodBits < best) {
        best = f[lowest[i - kRunPeriod]] + kRunPeriodBits;
        from = lowest[i - kRunPeriod];
      }
      if (f[kRise] + kRunPeriodBits < best) {
        best = f[kRise] + kRunPeriodBits;
        from = kRise;
      }
      f[i] = best;
      steps[i - kRunPeriod] = RunStep(i - from);
      continue;
    }
    uint64_t best = kUnreached;
    size_t from = 0;
    for (const RunBlock& block : kRunBlocks) {
      const size_t a = i - block.last;
      const size_t rising = a < kRise ? kRise : a;
      if (a < kRise && f[lowest[a]] + block.bits < best) {
        best = f[lowest[a]] + block.bits;
        from = lowest[a];
      }
      if (rising < i && f[rising] + block.bits < best) {
        best = f[rising] + block.bits;
        from = rising;
      }
    }
    f[i] = best;
    steps[i - kRunPeriod] = RunStep(i - from);
  }
}

std::vector<uint8_t> EncodeBest(const uint8_t* data, size_t size, const EncodeProgress& progress,
                                size_t* greedyBytes) {
  MatchFeed feed(data, size);
  // Every position from 1 on is reached, by a literal at least, before its step is read.
  const std::unique_ptr<uint32_t[]> step(new uint32_t[size + 1]);
  std::vector<uint64_t> cost(kCostSlots, kUnreached);
  std::vector<Reach> reach(kReachSlots);
  // Uninitialized but for their ends: 120 KB not worth clearing for a small input.
  const std::unique_ptr<RangeMinimum[]> ranges(new RangeMinimum[kRangeCodes * kClasses]);
  uint32_t live = 0;  // bit r * kClasses + c: ranges[that] may hold a range
  size_t nextReport = kProgressStep;
  cost[0] = 0;
  std::vector<uint8_t> out;
  out.reserve(size / 2 + 64);
  StreamWriter writer(out);
  size_t written = 0;  // the tokens up to here are written
  size_t nextWrite = kWriteStep;

  auto relax = [&cost, &step](size_t target, uint64_t bits, uint32_t how) {
    if (bits < cost[target & kCostMask]) {
      cost[target & kCostMask] = bits;
      step[target] = how;
    }
  };

  auto report = [&progress, &nextReport](size_t done) {
    if (done >= nextReport && progress) {
      progress(done);
      nextReport = done + kProgressStep;
    }
  };

  match_feed::Run run;  // the run of data[q]
  // The costs up to `known` are final already (the end of a long run).
  size_t known = 0;
  constexpr Reach kInRun{{kMaxLength, kMaxLength, kMaxLength, kMaxLength, kMaxLength},
                         {1, 1, 1, 1, 1}};
  // Pushes the ranges whose first target is q, from sources up to upTo.
  auto pushRanges = [&](size_t q, size_t upTo)
#if defined(__GNUC__)
      __attribute__((always_inline))
#endif
  {
    for (unsigned r = 0; r < kRangeCodes; ++r) {
      const RangeCode& code = kRangeCodesOf[r];
      if (q < code.first) continue;
      const size_t source = q - code.first;
      if (source > upTo) continue;
      const Reach& from = reach[source & (kReachSlots - 1)];
      const uint32_t longest = from.length[kClasses - 1];
      if (longest < code.first) continue;  // no match that long at all
      if (source + (longest < code.last ? longest : code.last) <= known) continue;
      // The nearest class reaching the farthest, the others add nothing.
      const unsigned classes = from.length[0] == longest ? 1 : kClasses;
      uint16_t nearer = 0;
      for (unsigned c = 0; c < classes; ++c) {
        const uint32_t m = from.length[c];
        // A class whose longest match is no longer than a nearer class's adds nothing.
        const uint32_t last = m < code.last ? m : code.last;
        if (m >= code.first && m > nearer && source + last > known) {
          live |= 1u << (r * kClasses + c);
          ranges[r * kClasses + c].Push(
              Range{cost[source & kCostMask] + kTokenBits.longMatch[c][code.first],
                    static_cast<uint32_t>(source + last), static_cast<uint32_t>(source),
                    from.distance[c]});
        }
        nearer = from.length[c] > nearer ? from.length[c] : nearer;
      }
    }
  };

  // Lowers *bits to the cheapest range that covers x, and *how to its token; drops the queues
  // that cover nothing from x on.
  auto lowerByRanges = [&](size_t x, uint64_t* bits, uint32_t* how)
#if defined(__GNUC__)
      __attribute__((always_inline))
#endif
  {
    for (uint32_t pending = live; pending != 0; pending &= pending - 1) {
      const unsigned i = static_cast<unsigned>(__builtin_ctz(pending));
      const Range* cheapest = ranges[i].Front(x);
      if (cheapest == nullptr) {
        live &= ~(1u << i);
      } else if (cheapest->cost < *bits) {
        *bits = cheapest->cost;
        *how = Step(x - cheapest->source, cheapest->distance);
      }
    }
  };

  // The inside of a long run, as shown above, at step s + 1: the steps up to its end, the costs
  // from its last range source before its last 282 bytes to its end, the queues emptied, the
  // reach ring as inside it; returns where the walk goes on. Kept out of the walk's loop, whose
  // code it would crowd.
  auto passLongRun = [&](size_t q)
#if defined(__GNUC__)
      __attribute__((noinline))
#endif
  {
    // The cheapest edge into each of s + 1 to s + 282 from a source at or before s: relaxed
    // already, or a range, pushed already or from a source s - 26 to s.
    uint64_t f[2 * kRunPeriod];
    uint32_t heads[kRunPeriod];
    for (size_t i = 0; i < kRunPeriod; ++i) {
      const size_t x = q + i;
      f[i] = cost[x & kCostMask];
      if (f[i] != kUnreached) heads[i] = step[x];
      if (x <= run.start + kRangeCodesOf[1].first) pushRanges(x, run.start);
      lowerByRanges(x, &f[i], &heads[i]);
    }
    FillRunHead(f, heads);
    std::copy(heads, heads + kRunPeriod, step.get() + q);
    FillRunPeriod(f, &step[q + kRunPeriod]);
    std::fill(step.get() + q + 2 * kRunPeriod, step.get() + run.end + 1, Step(kRunPeriod, 1));
    // The costs from the last range source before the tail to the run's end: position
    // s + 282 + k costs f[281 + k % 282] + 25 (k / 282).
    const size_t tail = run.end - kRunPeriod;
    const size_t first = tail - kRangeCodesOf[1].first;
    size_t index = (first - run.start - kRunPeriod) % kRunPeriod;
    uint64_t periods = (first - run.start - kRunPeriod) / kRunPeriod * uint64_t{kRunPeriodBits};
    std::fill(cost.begin(), cost.end(), kUnreached);
    for (size_t t = first; t <= run.end; ++t) {
      cost[t & kCostMask] = f[kRunPeriod - 1 + index] + periods;
      if (++index == kRunPeriod) {
        index = 0;
        periods += kRunPeriodBits;
      }
    }
    for (unsigned i = 0; i < kRangeCodes * kClasses; ++i) ranges[i].Clear();
    live = 0;
    std::fill(reach.begin(), reach.end(), kInRun);
    known = run.end;
    return tail;
  };

  for (size_t q = 0;; ++q) {
    run.Follow(data, size, q);
    if (q == run.start + 1 && run.end - run.start >= kLongRun) q = passLongRun(q);
    pushRanges(q, q);
    uint64_t here = cost[q & kCostMask];
    if (q >= known) lowerByRanges(q, &here, &step[q]);
    cost[q & kCostMask] = here;
    if (q == size) break;
    if (q >= nextWrite) {
      // q and the positions before it are settled: the ways back from the last kMaxLength of
      // them meet at or after `written`, where every one of them passes.
      size_t meet = q;
      for (size_t x = q - 1; x + kMaxLength > q && x > written; --x) {
        meet = Meet(step.get(), x, meet);
      }
      WriteTokens(data, step.get(), written, meet, writer);
      written = meet;
      nextWrite = q + kWriteStep;
    }
    if (q + kMaxLength > known) {
      cost[(q + kMaxLength) & kCostMask] = kUnreached;  // it held q + kMaxLength - kCostSlots
    }
    // Edges to known costs are of no use.
    const bool relaxing = q + kFirstRangeLength - 1 > known;
    if (relaxing) relax(q + 1, here + sf::kLiteralBits, Step(1, 0));
    Reach& mine = reach[q & (kReachSlots - 1)];
    if (run.Inside(q)) {
      // Distance 1 at kMaxLength alone.
      mine = kInRun;
      relax(q + sf::kShortLength, here + sf::kNearShortBits, Step(sf::kShortLength, 1));
      for (uint32_t n = sf::kMinLongLength; n < kFirstRangeLength; ++n) {
        relax(q + n, here + kTokenBits.longMatch[0][n], Step(n, 1));
      }
      report(q + 1);
      continue;
    }
    const Found found = feed.At(q, &mine);
    // Before the end of a long run the matches that end at known costs are of no use.
    if (found.longest == 0 || q + found.longest <= known) {
      mine = Reach{};
    } else {
      if (found.nearest <= sf::kShortReach && relaxing) {
        relax(q + sf::kShortLength, here + sf::ShortMatchBits(found.nearest),
              Step(sf::kShortLength, found.nearest));
      }
      // Lengths 3 to 10, each by the nearest class that reaches it: the classes whose longest
      // match is shorter come before it.
      const uint32_t upTo = found.longest < kFirstRangeLength ? found.longest
                                                                : kFirstRangeLength - 1;
      for (uint32_t n = sf::kMinLongLength; n <= upTo && relaxing; ++n) {
        unsigned c = 0;
        for (unsigned k = 0; k + 1 < kClasses; ++k) c += mine.length[k] < n;
        relax(q + n, here + kTokenBits.longMatch[c][n], Step(n, mine.distance[c]));
      }
    }
    report(q + 1);
  }

  WriteTokens(data, step.get(), written, size, writer);
  WriteEndMarker(writer);
  writer.Finish();
  if (progress) progress(size);
  *greedyBytes = feed.GreedyBytes();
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
