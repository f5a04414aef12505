#include "package/packed_decoder.h"

#include <cstring>

#include "base/little_endian.h"
#include "package/stream_format.h"

// Two loops. The fast loop runs while the source and the destination hold more than any token
// can read or write (kFastSourceMargin, kFastRoom), so it checks no bound but the distance, and
// that only until kWindow bytes are written: a run of literals from the leading 1 bits of the
// current word, then a match by table, from the current word alone when it holds all of the
// match's bits, else from the current word followed by the next control word (loaded from both
// places where it may stand). The checked loop takes over near either end, and decodes the whole
// stream again when the fast loop meets a distance that reaches too far; it checks every bound
// once per token, and a token that starts within kFastSourceSlack bytes of the source's end goes
// through DecodeTokenExact, which takes one bit at a time with every bound checked. Either way a
// token commits nothing before all of its bounds have been checked.

namespace {

using std::size_t;
using std::uint32_t;
using std::uint8_t;

namespace sf = stream_format;

constexpr uint32_t kTopBit = 0x80000000u;
constexpr unsigned kControlWordBytes = sf::kControlWordBytes;
// A match reads at most a control word and two data bytes (B and N): with that many left the
// fast decoder may read them before it knows whether the token needs them.
constexpr size_t kFastSourceSlack = kControlWordBytes + 2;
constexpr unsigned kFarDistanceBase = sf::kFarDistanceBase;
// The fast loop's margins. Per iteration it may fetch a control word, take a run of up to 32
// literals, then read a match's B, a control word and N; it writes the run and the longest match.
constexpr size_t kFastSourceMargin = kControlWordBytes + sf::kControlWordBits + kFastSourceSlack;
constexpr size_t kFastRoom = sf::kControlWordBits + sf::kMaxLongLength;
constexpr unsigned kShortLength = sf::kShortLength;
constexpr unsigned kLengthWithByte = sf::kLengthCodeWithByte;

// Match tokens by table, in two steps. The distance table is indexed by the first 10 control
// bits of a token that starts with a 0 bit (kind, selector and low bits never take more); the
// length table by the 9 bits after the distance code (a length code never takes more).
// distance = (B << shift) + distanceAdd.
constexpr unsigned kDistanceIndexBits = 10;
constexpr unsigned kLengthIndexBits = 9;

constexpr bool DistanceCodesFitIndex() {
  for (const sf::DistanceClass& c : sf::kDistanceClasses) {
    if (sf::kMatchKindBits + c.selectorBits + c.lowBits > kDistanceIndexBits) return false;
  }
  return sf::kMatchKindBits + sf::kShortFormBits + sf::kFarLowBits <= kDistanceIndexBits;
}
constexpr bool LengthCodesFitIndex() {
  for (const sf::LengthCode& c : sf::kLengthCodes) {
    if (c.codeBits + c.extraBits > kLengthIndexBits) return false;
  }
  return true;
}
static_assert(DistanceCodesFitIndex(), "a match's bits before its length code index one entry");
static_assert(LengthCodesFitIndex(), "a length code's bits index one entry");
static_assert(sf::kMaxLongLength <= 0xFFFF && sf::kWindow <= 0x1FFF + 1,
              "a length entry's length fits 16 bits, a distance entry's addend 13 bits");

// Entry layouts, chosen so that each field takes at most a shift and a mask, and the bit counts
// can serve as shift counts as they stand (nothing else in the low 6 bits).
// Distance entry: bits used (0-3), bits before B (6-8), short match (9), shift of B (10-14),
// addend (19-31): distance = (B << shift) + addend.
constexpr uint32_t kShortFlag = 1u << 9;
constexpr uint32_t DistanceEntry(uint32_t used, uint32_t beforeB, uint32_t shift,
                                 uint32_t distanceAdd, bool isShort) {
  return used | beforeB << 6 | (isShort ? kShortFlag : 0) | shift << 10 | distanceAdd << 19;
}
constexpr uint32_t DistanceUsed(uint32_t e) { return e & 63; }
constexpr uint32_t DistanceBeforeB(uint32_t e) { return (e >> 6) & 7; }
constexpr uint32_t DistanceShift(uint32_t e) { return (e >> 10) & 31; }
constexpr uint32_t DistanceAdd(uint32_t e) { return e >> 19; }
constexpr bool DistanceIsShort(uint32_t e) { return (e & kShortFlag) != 0; }
// The length table's index for a match: the 9 bits after the distance code, or for a short
// match, which has no length code, one of the entries from kShortFlag on (none of its bits
// used, length 2).
constexpr uint32_t LengthIndexOffset(uint32_t e) { return e & kShortFlag; }

// Length entry: bits used (0-5), mask of byte N (8-15: 0xFF when the length takes N, else 0),
// length without N (16-31).
constexpr uint32_t LengthEntry(uint32_t used, uint32_t length, bool withN) {
  return used | (withN ? 0xFFu : 0u) << 8 | length << 16;
}
constexpr uint32_t LengthUsed(uint32_t e) { return e & 63; }
constexpr uint32_t LengthField(uint32_t e) { return e >> 16; }
constexpr bool LengthWithN(uint32_t e) { return (e >> 8) & 1; }
// Byte N where the length takes it, else 0.
constexpr uint32_t LengthN(uint32_t e, uint8_t n) { return n & (e >> 8); }

struct MatchTables {
  uint32_t distance[1u << kDistanceIndexBits];
  uint32_t length[2u << kLengthIndexBits];
};
static_assert(kShortFlag == 1u << kLengthIndexBits, "short matches index the upper half");

constexpr MatchTables BuildMatchTables() {
  MatchTables t{};
  for (uint32_t index = 0; index < (1u << kDistanceIndexBits); ++index) {
    auto bit = [index](unsigned position) {
      return (index >> (kDistanceIndexBits - 1 - position)) & 1;
    };
    if (bit(0)) continue;  // a literal: not a match
    if (bit(1)) {
      if (!bit(2)) {
        t.distance[index] = DistanceEntry(3, 3, 0, 1, true);
      } else {
        const uint32_t x = bit(3) << 2 | bit(4) << 1 | bit(5);
        t.distance[index] = DistanceEntry(6, 3, sf::kFarLowBits, kFarDistanceBase + x, true);
      }
      continue;
    }
    unsigned distanceClass = 0;
    while (distanceClass + 1 < sf::kDistanceClassCount &&
           !bit(sf::kMatchKindBits + distanceClass)) {
      ++distanceClass;
    }
    const sf::DistanceClass& c = sf::kDistanceClasses[distanceClass];
    const unsigned beforeB = sf::kMatchKindBits + c.selectorBits;
    const unsigned k = c.lowBits;
    uint32_t x = 0;
    for (unsigned i = 0; i < k; ++i) x = x << 1 | bit(beforeB + i);
    t.distance[index] = DistanceEntry(beforeB + k, beforeB, k,
                                      (uint32_t{c.prefix} << k) + x + 1, false);
  }
  for (uint32_t index = 0; index < (1u << kLengthIndexBits); ++index) {
    auto bit = [index](unsigned position) {
      return (index >> (kLengthIndexBits - 1 - position)) & 1;
    };
    unsigned lengthCode = 0;
    while (lengthCode < kLengthWithByte && !bit(lengthCode)) ++lengthCode;
    const sf::LengthCode& code = sf::kLengthCodes[lengthCode];
    uint32_t extra = 0;
    for (unsigned i = 0; i < code.extraBits; ++i) extra = extra << 1 | bit(code.codeBits + i);
    t.length[index] = LengthEntry(code.codeBits + code.extraBits, code.base + extra,
                                  lengthCode == kLengthWithByte);
    t.length[kShortFlag + index] = LengthEntry(0, kShortLength, false);
  }
  return t;
}

constexpr MatchTables kMatchTables = BuildMatchTables();

// The distance of a far-form short match with B = 255 and x = 7: the end marker.
constexpr uint32_t kEndMarkerDistance = sf::kEndMarkerDistance;

// Stream and destination positions; `word` holds its `bits` untaken control bits at the top,
// zeros below them.
struct DecoderState {
  const uint8_t* in;
  const uint8_t* inEnd;
  uint8_t* outBegin;
  uint8_t* out;
  uint8_t* outEnd;
  uint32_t word;
  unsigned bits;
};

enum class TokenOutcome { next, end, fault };

// Writes `length` bytes, each the byte `distance` positions before it. The caller has checked
// distance <= bytes written and length <= room. Stores stay inside the match.
inline uint8_t* CopyLongMatch(uint8_t* out, uint32_t distance, uint32_t length) {
  uint8_t* const end = out + length;
  if (distance >= 4) {
    // 4-byte units from the match's start, the last one ending at the match's end (it may
    // overlap the one before). Every unit reads bytes at least 4 back, all of them final by
    // then, so the result equals the byte-by-byte rule.
    const uint8_t* const from = out - distance;
    if (length < 4) {
      out[0] = from[0];
      out[1] = from[1];
      out[2] = from[2];
      return end;
    }
    size_t i = 0;
    while (i + 4 < length) {
      std::memcpy(out + i, from + i, 4);
      i += 4;
    }
    std::memcpy(end - 4, from + (length - 4), 4);
    return end;
  }
  if (distance == 1) {
    uint8_t pattern[4];
    std::memset(pattern, out[-1], 4);
    while (end - out >= 4) {
      std::memcpy(out, pattern, 4);
      out += 4;
    }
    while (out != end) *out++ = pattern[0];
    return end;
  }
  if (distance == 2) {
    const uint8_t pattern[4] = {out[-2], out[-1], out[-2], out[-1]};
    while (end - out >= 4) {
      std::memcpy(out, pattern, 4);
      out += 4;
    }
    if (end - out >= 2) {
      std::memcpy(out, pattern, 2);
      out += 2;
    }
    if (out != end) *out++ = pattern[0];
    return end;
  }
  // Distance 3: each 4-byte unit is the pattern and its first byte again; the position moves on
  // by 3, so the fourth byte is rewritten (with the same value) by what follows.
  const uint8_t pattern[4] = {out[-3], out[-2], out[-1], out[-3]};
  while (end - out > 3) {
    std::memcpy(out, pattern, 4);
    out += 3;
  }
  if (end - out >= 2) {
    std::memcpy(out, pattern, 2);
    out += 2;
    if (out != end) *out++ = pattern[2];
  } else if (out != end) {
    *out++ = pattern[0];
  }
  return end;
}

// Copies a match: short ones and 3-byte ones byte by byte, 4 to 16 bytes at distance 4 or more
// in four 4-byte units, everything else by CopyLongMatch.
inline uint8_t* CopyMatch(uint8_t* out, uint32_t distance, uint32_t length, bool isShort) {
  const uint8_t* const from = out - distance;
  if (length < 4 && (isShort || distance >= 4)) {
    // 2 or 3 bytes in three stores (the second byte twice for 2).
    out[0] = from[0];
    out[1] = from[1];
    out[length - 1] = from[length - 1];
    return out + length;
  }
  if (length <= 16 && distance >= 4) {
    // Four 4-byte units inside the match, in an order in which each one reads only bytes
    // already final: at 0, at 4 (or length - 4), at length - 8 (or 0), at length - 4.
    const size_t second = length >= 8 ? 4 : length - 4;
    const size_t third = length >= 8 ? length - 8 : 0;
    std::memcpy(out, from, 4);
    std::memcpy(out + second, from + second, 4);
    std::memcpy(out + third, from + third, 4);
    std::memcpy(out + length - 4, from + length - 4, 4);
    return out + length;
  }
  return CopyLongMatch(out, distance, length);
}

// Copies 1 to 32 literal bytes: 4-byte units, the last one ending at the run's end; shorter runs
// byte by byte (three stores that cover 1, 2 or 3 bytes).
inline void CopyLiterals(uint8_t* out, const uint8_t* in, size_t run) {
  if (run < 4) {
    out[0] = in[0];
    out[run / 2] = in[run / 2];
    out[run - 1] = in[run - 1];
    return;
  }
  size_t i = 0;
  while (i + 4 < run) {
    std::memcpy(out + i, in + i, 4);
    i += 4;
  }
  std::memcpy(out + run - 4, in + run - 4, 4);
}

// One whole token, one control bit at a time, every bound checked where it is met. On a fault
// the state is left as it was at the token's start.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
TokenOutcome DecodeTokenExact(DecoderState& state) {
  DecoderState s = state;
  bool starved = false;
  auto takeBit = [&s, &starved]() -> uint32_t {
    if (s.bits == 0) {
      if (static_cast<size_t>(s.inEnd - s.in) < kControlWordBytes) {
        starved = true;
        return 0;
      }
      s.word = LoadLe32(s.in);
      s.in += kControlWordBytes;
      s.bits = 32;
    }
    const uint32_t bit = s.word >> 31;
    s.word <<= 1;
    --s.bits;
    return bit;
  };
  auto takeBits = [&takeBit, &starved](unsigned count) -> uint32_t {
    uint32_t value = 0;
    for (unsigned i = 0; i < count && !starved; ++i) value = value << 1 | takeBit();
    return value;
  };
  auto readByte = [&s, &starved]() -> uint32_t {
    if (starved || s.in == s.inEnd) {
      starved = true;
      return 0;
    }
    return *s.in++;
  };

  const size_t written = static_cast<size_t>(s.out - s.outBegin);
  const size_t room = static_cast<size_t>(s.outEnd - s.out);
  uint32_t distance = 0;
  uint32_t length = 0;

  if (takeBit()) {
    const uint32_t literal = readByte();
    if (starved || room == 0) return TokenOutcome::fault;
    *s.out++ = static_cast<uint8_t>(literal);
    state = s;
    return TokenOutcome::next;
  }
  if (takeBit()) {
    const uint32_t far = takeBit();
    const uint32_t b = readByte();
    if (far) {
      const uint32_t x = takeBits(sf::kFarLowBits);
      if (starved) return TokenOutcome::fault;
      if (b == sf::kEndMarkerByte && x == sf::kEndMarkerLowBits) {
        state = s;
        return TokenOutcome::end;
      }
      distance = kFarDistanceBase + (b << sf::kFarLowBits) + x;
    } else {
      distance = b + 1;
    }
    if (starved || distance > written || room < kShortLength) return TokenOutcome::fault;
    s.out[0] = *(s.out - distance);
    s.out[1] = *(s.out + 1 - distance);
    s.out += kShortLength;
    state = s;
    return TokenOutcome::next;
  }

  unsigned distanceClass = 0;
  while (distanceClass + 1 < sf::kDistanceClassCount && !starved && !takeBit()) ++distanceClass;
  const uint32_t b = readByte();
  const sf::DistanceClass& c = sf::kDistanceClasses[distanceClass];
  const uint32_t x = takeBits(c.lowBits);
  distance = ((c.prefix + b) << c.lowBits) + x + 1;

  unsigned lengthCode = 0;
  while (lengthCode < kLengthWithByte && !starved && !takeBit()) ++lengthCode;
  const sf::LengthCode& code = sf::kLengthCodes[lengthCode];
  if (lengthCode == kLengthWithByte) {
    length = code.base + readByte();
  } else {
    length = code.base + takeBits(code.extraBits);
  }
  if (starved || distance > written || length > room) return TokenOutcome::fault;
  s.out = CopyLongMatch(s.out, distance, length);
  state = s;
  return TokenOutcome::next;
}

// The bits of a match that runs past the current word: the current word's bits followed by the
// next control word, in the top of a 64-bit buffer, and the match's distance entry. The next word
// is fetched where the token runs out of bits: right after B when the bits before B are all in
// the current word, else right before B. Both places are loaded (the caller guarantees 5 bytes
// at in) and the distance entry read from each; the word after B is right unless its entry
// finds the bits before B running past the current word.
struct StraddlingMatch {
  std::uint64_t buffer;
  uint32_t distanceEntry;
  bool wordBeforeB;  // the next control word lies before B, so B follows it
};

inline StraddlingMatch ReadStraddlingMatch(uint32_t word, unsigned bits, const uint8_t* in) {
  const std::uint64_t current = std::uint64_t{word} << 32;
  const std::uint64_t afterB = current | std::uint64_t{LoadLe32(in + 1)} << (32 - bits);
  const std::uint64_t beforeB = current | std::uint64_t{LoadLe32(in)} << (32 - bits);
  const uint32_t dAfterB = kMatchTables.distance[afterB >> (64 - kDistanceIndexBits)];
  const uint32_t dBeforeB = kMatchTables.distance[beforeB >> (64 - kDistanceIndexBits)];
  const bool wordBeforeB = DistanceBeforeB(dAfterB) > bits;
  return StraddlingMatch{wordBeforeB ? beforeB : afterB, wordBeforeB ? dBeforeB : dAfterB,
                         wordBeforeB};
}

// Decodes whole tokens while the source holds at least kFastSourceMargin bytes and the
// destination kFastRoom bytes of room, so that no token can read or write past either end, and
// while out <= outLast. Only the distance is checked, and only with kCheckDistance: from
// kWindow bytes written on no distance can reach before the destination. Returns next with the
// state at a token's start when it leaves that region, end after the end marker, and fault, with
// the state undefined, at a match that reaches before the destination's start (the caller then
// decodes the stream again with every check).
template <bool kCheckDistance>
TokenOutcome DecodeFast(DecoderState& state, uint8_t* const outLast) {
  const uint8_t* in = state.in;
  uint8_t* out = state.out;
  uint32_t word = state.word;
  unsigned bits = state.bits;
  uint8_t* const outBegin = state.outBegin;
  if (static_cast<size_t>(state.inEnd - in) < kFastSourceMargin) return TokenOutcome::next;
  const uint8_t* const inLast = state.inEnd - kFastSourceMargin;
  TokenOutcome outcome = TokenOutcome::next;

  while (in <= inLast && out <= outLast) {
    if (bits == 0) {
      word = LoadLe32(in);
      in += kControlWordBytes;
      bits = 32;
    }
    if (word & kTopBit) {
      // A run of literals: every leading 1 bit is one literal, their bytes follow in order.
      // Below the untaken bits `word` holds zeros, so the run ends within them.
      const unsigned run = ~word == 0 ? 32 : static_cast<unsigned>(__builtin_clz(~word));
      CopyLiterals(out, in, run);
      out += run;
      in += run;
      word = static_cast<uint32_t>(std::uint64_t{word} << run);
      bits -= run;
      // A run that ends inside the word ends at a 0 bit: a match follows, within the margins.
      if (bits == 0) continue;
    }

    uint32_t distance;
    uint32_t length;
    bool isShort;
    const uint32_t d = kMatchTables.distance[word >> (32 - kDistanceIndexBits)];
    const uint32_t l = kMatchTables.length[((word << DistanceUsed(d)) >> (32 - kLengthIndexBits)) |
                                           LengthIndexOffset(d)];
    const uint32_t used = DistanceUsed(d) + LengthUsed(l);
    isShort = DistanceIsShort(d);
    if (used <= bits) {
      // All of the match's bits are in the current word.
      distance = (uint32_t{in[0]} << DistanceShift(d)) + DistanceAdd(d);
      length = LengthField(l) + LengthN(l, in[1]);
      in += 1 + LengthWithN(l);
      word <<= used;
      bits -= used;
    } else {
      // The match runs past the current word.
      const StraddlingMatch straddling = ReadStraddlingMatch(word, bits, in);
      const std::uint64_t buffer = straddling.buffer;
      const uint32_t e = straddling.distanceEntry;
      const bool wordBeforeB = straddling.wordBeforeB;
      const uint32_t m = kMatchTables.length[((buffer << DistanceUsed(e)) >>
                                              (64 - kLengthIndexBits)) | LengthIndexOffset(e)];
      const uint32_t allUsed = DistanceUsed(e) + LengthUsed(m);
      const bool straddles = allUsed > bits;
      const uint8_t* const byteN = in + 1 + (straddles ? kControlWordBytes : 0);
      const uint32_t b = in[wordBeforeB ? kControlWordBytes : 0];
      distance = (b << DistanceShift(e)) + DistanceAdd(e);
      length = LengthField(m) + LengthN(m, *byteN);
      isShort = DistanceIsShort(e);
      const unsigned nextBits = bits + (straddles ? 32 : 0) - allUsed;
      in = byteN + LengthWithN(m);
      // The bits left, with zeros below them.
      word = static_cast<uint32_t>(((buffer << allUsed) & ~(~std::uint64_t{0} >> nextBits)) >> 32);
      bits = nextBits;
    }

    const uint8_t* const from = out - distance;
    if (isShort) {
      if (distance == kEndMarkerDistance) {
        outcome = TokenOutcome::end;
        break;
      }
      if (kCheckDistance && distance > static_cast<size_t>(out - outBegin)) {
        return TokenOutcome::fault;
      }
      out[0] = from[0];
      out[1] = from[1];
      out += kShortLength;
      continue;
    }
    if (kCheckDistance && distance > static_cast<size_t>(out - outBegin)) {
      return TokenOutcome::fault;
    }
    out = CopyMatch(out, distance, length, false);
  }

  state.in = in;
  state.out = out;
  state.word = word;
  state.bits = bits;
  return outcome;
}

}  // namespace

DecodeResult DecodePacked(uint8_t* destination, size_t capacity, const uint8_t* source,
                          size_t available) noexcept {
  const uint8_t* in = source;
  const uint8_t* const inEnd = source + available;
  uint8_t* out = destination;
  uint8_t* const outEnd = destination + capacity;
  uint32_t word = 0;
  unsigned bits = 0;
  DecodeStatus status = DecodeStatus::corrupt;

  if (capacity >= kFastRoom) {
    // Up to kWindow bytes written the distance is checked; from there on it cannot fail.
    DecoderState state{in, inEnd, destination, out, outEnd, word, bits};
    uint8_t* const outLast = outEnd - kFastRoom;
    uint8_t* const windowLast = capacity - kFastRoom > sf::kWindow ? destination + sf::kWindow
                                                                   : outLast;
    TokenOutcome outcome = DecodeFast<true>(state, windowLast);
    if (outcome == TokenOutcome::next && state.out > windowLast) {
      outcome = DecodeFast<false>(state, outLast);
    }
    if (outcome == TokenOutcome::end) {
      return DecodeResult{DecodeStatus::ok, static_cast<size_t>(state.in - source),
                          static_cast<size_t>(state.out - destination)};
    }
    if (outcome == TokenOutcome::next) {
      in = state.in;
      out = state.out;
      word = state.word;
      bits = state.bits;
    }
    // On a fault the checked loop decodes the stream again from its start: it writes the same
    // bytes and stops at the same token, with the stream and output positions before it.
  }

  // Every fault leaves `in` and `out` at the start of the token that broke a bound.
  for (;;) {
    const uint8_t* tokenStart = in;
    if (bits == 0) {
      if (static_cast<size_t>(inEnd - in) < kControlWordBytes) break;
      word = LoadLe32(in);
      in += kControlWordBytes;
      bits = 32;
    }
    const size_t sourceLeft = static_cast<size_t>(inEnd - in);

    if (word & kTopBit) {
      // A run of literals: every leading 1 bit is one literal, their bytes follow in order. The
      // run stops short where the source or the destination would run out, so that the
      // literal that breaks a bound is met as a token of its own below.
      size_t run = ~word == 0 ? 32 : static_cast<size_t>(__builtin_clz(~word));
      const size_t room = static_cast<size_t>(outEnd - out);
      if (run > room) run = room;
      if (run > sourceLeft) run = sourceLeft;
      if (run == 0) {
        in = tokenStart;
        break;
      }
      CopyLiterals(out, in, run);
      out += run;
      in += run;
      word = run < 32 ? word << run : 0;
      bits -= static_cast<unsigned>(run);
      continue;
    }

    if (sourceLeft >= kFastSourceSlack) {
      // A match whose bits are all in the current word: read from the word alone. Below the
      // untaken bits `word` holds zeros, so a token that runs past them comes out too long.
      const uint32_t d = kMatchTables.distance[word >> (32 - kDistanceIndexBits)];
      const uint32_t distanceUsed = DistanceUsed(d);
      const uint32_t shortBit = DistanceIsShort(d) ? 1 : 0;
      const uint32_t l =
          kMatchTables.length[(word << distanceUsed) >> (32 - kLengthIndexBits)] & (shortBit - 1);
      const uint32_t used = distanceUsed + LengthUsed(l);
      if (used <= bits) {
        const bool withN = LengthWithN(l);
        const uint32_t distance = (uint32_t{in[0]} << DistanceShift(d)) + DistanceAdd(d);
        const uint32_t length =
            LengthField(l) + (shortBit << 1) + (in[1] & (0u - static_cast<uint32_t>(withN)));
        if (shortBit != 0 && distance == kEndMarkerDistance) {
          in += 1;
          status = DecodeStatus::ok;
          break;
        }
        if (distance > static_cast<size_t>(out - destination) ||
            length > static_cast<size_t>(outEnd - out)) {
          in = tokenStart;
          break;
        }
        in += withN ? 2 : 1;
        word <<= used;
        bits -= used;
        out = CopyMatch(out, distance, length, shortBit != 0);
        continue;
      }
    }

    if (sourceLeft >= kFastSourceSlack) {
      // A match, read from the current word followed by the next control word (the source
      // holds kFastSourceSlack bytes, whether or not the token needs them).
      const StraddlingMatch straddling = ReadStraddlingMatch(word, bits, in);
      const std::uint64_t buffer = straddling.buffer;
      const uint32_t d = straddling.distanceEntry;
      const bool wordBeforeB = straddling.wordBeforeB;
      const uint32_t distanceUsed = DistanceUsed(d);
      // A short token has no length code: its length entry counts as empty. Arithmetic, not
      // branches, since the kind of a token is hard to predict.
      const uint32_t shortBit = DistanceIsShort(d) ? 1 : 0;
      const uint32_t l = kMatchTables.length[(buffer << distanceUsed) >> (64 - kLengthIndexBits)] &
                         (shortBit - 1);
      const bool isShort = shortBit != 0;
      const uint32_t used = distanceUsed + LengthUsed(l);
      const bool straddles = used > bits;
      const bool withN = LengthWithN(l);
      const uint8_t* const byteN = in + 1 + (straddles ? kControlWordBytes : 0);
      const uint32_t b = in[wordBeforeB ? kControlWordBytes : 0];
      const uint32_t distance = (b << DistanceShift(d)) + DistanceAdd(d);
      const uint32_t length =
          LengthField(l) + (shortBit << 1) + (*byteN & (0u - static_cast<uint32_t>(withN)));
      const unsigned nextBits = bits + (straddles ? 32 : 0) - used;
      if (isShort && distance == kEndMarkerDistance) {
        in = byteN;
        status = DecodeStatus::ok;
        break;
      }
      if (distance > static_cast<size_t>(out - destination) ||
          length > static_cast<size_t>(outEnd - out)) {
        in = tokenStart;
        break;
      }
      in = byteN + (withN ? 1 : 0);
      // The bits left, with zeros below them.
      word = static_cast<uint32_t>(((buffer << used) & ~(~std::uint64_t{0} >> nextBits)) >> 32);
      bits = nextBits;
      out = CopyMatch(out, distance, length, isShort);
      continue;
    }

    // Near the source's end: one bit at a time, from the token's start (DecodeTokenExact
    // fetches the control word itself if needed).
    {
      DecoderState state{in, inEnd, destination, out, outEnd, word, bits};
      const TokenOutcome outcome = DecodeTokenExact(state);
      if (outcome == TokenOutcome::fault) {
        in = tokenStart;
        break;
      }
      in = state.in;
      out = state.out;
      word = state.word;
      bits = state.bits;
      if (outcome == TokenOutcome::end) {
        status = DecodeStatus::ok;
        break;
      }
    }
  }

  return DecodeResult{status, static_cast<size_t>(in - source),
                      static_cast<size_t>(out - destination)};
}
