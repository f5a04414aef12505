#pragma once
// The packed stream format, once for the decoder, the packers and the package checks.
//
// A stream is one byte sequence with no header: 32-bit little-endian control words, whose bits
// are taken from bit 31 down, interleaved with data bytes. A control word is fetched at the read
// position only when a bit is needed and the current word has none left. Tokens:
//
//   literal        1, L                    write L
//   short, near    0 1 0, B                2 bytes from distance B + 1 (1 to 256)
//   short, far     0 1 1, B, x:3           2 bytes from distance 257 + 8B + x (257 to 2303)
//   end marker     0 1 1, B = 255, x = 7   stop
//   long           0 0, selector, B, x:k, length code [, N]   n bytes from distance d
//
// A copy of n bytes from distance d writes each byte as the one d positions before it.
#include <cstddef>
#include <cstdint>

namespace stream_format {

constexpr unsigned kControlWordBits = 32;
constexpr unsigned kControlWordBytes = 4;
constexpr unsigned kDataByteBits = 8;

// ---- Token kinds: the control bits that open each token.
constexpr unsigned kLiteralFlagBits = 1;  // 1
constexpr unsigned kMatchKindBits = 2;    // 0 1: short match; 0 0: long match
constexpr unsigned kShortFormBits = 1;    // 0 near, 1 far

// ---- Short matches: always 2 bytes.
constexpr unsigned kShortLength = 2;
constexpr unsigned kNearDistanceMax = 256;  // d = B + 1
constexpr unsigned kFarDistanceBase = 257;  // d = 257 + 8B + x
constexpr unsigned kFarLowBits = 3;
constexpr unsigned kEndMarkerByte = 255;  // the far form with B = 255 and x = 7
constexpr unsigned kEndMarkerLowBits = 7;
constexpr unsigned kEndMarkerDistance =
    kFarDistanceBase + (kEndMarkerByte << kFarLowBits) + kEndMarkerLowBits;
constexpr unsigned kShortReach = kEndMarkerDistance - 1;  // the farthest short match: 2303

// ---- Long matches: a distance code, then a length code.
// Distance classes, in reading order of the selector: a 1 at selector bit i (i < 4) selects
// class i; four 0 bits select class 4. Then byte B, then k low bits x: d - 1 = (P + B) 2^k + x.
struct DistanceClass {
  std::uint8_t selectorBits;  // bits of the selector, the last one a 1 (class 4: all 0)
  std::uint8_t lowBits;       // k
  std::uint16_t prefix;       // P
  std::uint16_t first;        // smallest distance of the class
  std::uint16_t last;         // largest distance of the class
};
constexpr unsigned kDistanceClassCount = 5;
constexpr DistanceClass kDistanceClasses[kDistanceClassCount] = {
    {1, 1, 0, 1, 512},
    {2, 1, 256, 513, 1024},
    {3, 2, 256, 1025, 2048},
    {4, 3, 256, 2049, 4096},
    {4, 4, 256, 4097, 8192},
};
constexpr unsigned kWindow = 8192;  // the farthest long match

// The selector bits of class c, read most significant first.
constexpr std::uint32_t SelectorCode(unsigned c) { return c < kDistanceClassCount - 1 ? 1 : 0; }

// The class of a long match's distance (1 to kWindow), by search.
constexpr unsigned SearchDistanceClass(std::uint32_t distance) {
  unsigned c = 0;
  while (c + 1 < kDistanceClassCount && distance > kDistanceClasses[c].last) ++c;
  return c;
}

// Every class's bounds are multiples of 512, so a distance d's block of 512, (d - 1) >> 9, tells
// its class.
constexpr unsigned kClassBlockBits = 9;
constexpr unsigned kClassBlocks = kWindow >> kClassBlockBits;
struct ClassByBlock {
  std::uint8_t of[kClassBlocks];
  constexpr ClassByBlock() : of() {
    for (unsigned b = 0; b < kClassBlocks; ++b) {
      of[b] = static_cast<std::uint8_t>(SearchDistanceClass((b << kClassBlockBits) + 1));
    }
  }
};
constexpr ClassByBlock kClassByBlock;

// The class of a long match's distance (1 to kWindow).
constexpr unsigned DistanceClassOf(std::uint32_t distance) {
  return kClassByBlock.of[(distance - 1) >> kClassBlockBits];
}

// Length codes, in reading order: code i (i < 5) is i 0 bits, a 1, then its extra bits x and
// gives base + x; code 5 is five 0 bits, then byte N, and gives 27 + N.
struct LengthCode {
  std::uint8_t codeBits;   // 0 bits and the closing 1 (code 5: the five 0 bits)
  std::uint8_t extraBits;  // control bits of x after the code
  std::uint16_t base;      // smallest length of the code
};
constexpr unsigned kLengthCodeCount = 6;
constexpr unsigned kLengthCodeWithByte = 5;  // the code whose x is a data byte N
constexpr LengthCode kLengthCodes[kLengthCodeCount] = {
    {1, 0, 3}, {2, 0, 4}, {3, 1, 5}, {4, 2, 7}, {5, 4, 11}, {5, 0, 27},
};
constexpr unsigned kMinLongLength = 3;
constexpr unsigned kMaxLongLength = 282;  // 27 + 255

// The length code of a long match's length (kMinLongLength to kMaxLongLength), by search.
constexpr unsigned SearchLengthCode(std::uint32_t length) {
  unsigned c = 0;
  while (c + 1 < kLengthCodeCount && length >= kLengthCodes[c + 1].base) ++c;
  return c;
}

// The length code of each length below those of the code that takes byte N.
constexpr unsigned kLengthsBeforeByte = kLengthCodes[kLengthCodeWithByte].base;
struct CodeByLength {
  std::uint8_t of[kLengthsBeforeByte];
  constexpr CodeByLength() : of() {
    for (unsigned n = kMinLongLength; n < kLengthsBeforeByte; ++n) {
      of[n] = static_cast<std::uint8_t>(SearchLengthCode(n));
    }
  }
};
constexpr CodeByLength kCodeByLength;

// The length code of a long match's length (kMinLongLength to kMaxLongLength).
constexpr unsigned LengthCodeOf(std::uint32_t length) {
  return length < kLengthsBeforeByte ? kCodeByLength.of[length] : kLengthCodeWithByte;
}

// ---- Costs in stream bits: control bits plus 8 per data byte.
constexpr unsigned kLiteralBits = kLiteralFlagBits + kDataByteBits;
constexpr unsigned kNearShortBits = kMatchKindBits + kShortFormBits + kDataByteBits;
constexpr unsigned kFarShortBits = kNearShortBits + kFarLowBits;
constexpr unsigned kEndMarkerBits = kFarShortBits;

constexpr unsigned ShortMatchBits(std::uint32_t distance) {
  return distance <= kNearDistanceMax ? kNearShortBits : kFarShortBits;
}
constexpr unsigned DistanceCodeBits(unsigned distanceClass) {
  return kDistanceClasses[distanceClass].selectorBits + kDataByteBits +
         kDistanceClasses[distanceClass].lowBits;
}
constexpr unsigned LengthCodeBits(unsigned lengthCode) {
  return kLengthCodes[lengthCode].codeBits + kLengthCodes[lengthCode].extraBits +
         (lengthCode == kLengthCodeWithByte ? kDataByteBits : 0);
}
constexpr unsigned LongMatchBits(unsigned distanceClass, std::uint32_t length) {
  return kMatchKindBits + DistanceCodeBits(distanceClass) + LengthCodeBits(LengthCodeOf(length));
}

// ---- The largest expansion: output bytes per stream byte, rounded up. No token yields more
// bytes per bit than the longest match in its shortest code.
constexpr unsigned kBestMatchBits = LongMatchBits(0, kMaxLongLength);
constexpr unsigned kMaxExpansionPerStreamByte =
    (kMaxLongLength * kDataByteBits + kBestMatchBits - 1) / kBestMatchBits;

// ---- What the tables above must agree with.
constexpr bool ClassesTile() {
  for (unsigned c = 0; c < kDistanceClassCount; ++c) {
    const DistanceClass& k = kDistanceClasses[c];
    if (c > 0 && k.first != kDistanceClasses[c - 1].last + 1) return false;
    if (k.first - 1u != (unsigned{k.prefix} << k.lowBits)) return false;
    if (k.last - 1u != ((k.prefix + 255u) << k.lowBits) + ((1u << k.lowBits) - 1)) return false;
  }
  return kDistanceClasses[0].first == 1 &&
         kDistanceClasses[kDistanceClassCount - 1].last == kWindow;
}
constexpr bool ClassBlocksHold() {
  for (std::uint32_t d = 1; d <= kWindow; ++d) {
    if (DistanceClassOf(d) != SearchDistanceClass(d)) return false;
  }
  return true;
}
constexpr bool LengthCodeTableHolds() {
  for (std::uint32_t n = kMinLongLength; n <= kMaxLongLength; ++n) {
    if (LengthCodeOf(n) != SearchLengthCode(n)) return false;
  }
  return true;
}
constexpr bool LengthCodesTile() {
  for (unsigned c = 0; c + 1 < kLengthCodeCount; ++c) {
    if (kLengthCodes[c].base + (1u << kLengthCodes[c].extraBits) != kLengthCodes[c + 1].base) {
      return false;
    }
  }
  return kLengthCodes[0].base == kMinLongLength &&
         kLengthCodes[kLengthCodeWithByte].base + 255u == kMaxLongLength;
}
constexpr bool NoTokenExpandsMore() {
  // Output bits per stream bit of every long match stays at or below the longest one's; short
  // matches and literals give far less.
  for (unsigned c = 0; c < kDistanceClassCount; ++c) {
    for (unsigned n = kMinLongLength; n <= kMaxLongLength; ++n) {
      if (n * kBestMatchBits > kMaxLongLength * LongMatchBits(c, n)) return false;
    }
  }
  return kShortLength * kBestMatchBits <= kMaxLongLength * kNearShortBits;
}

static_assert(kShortReach == 2303, "the far form reaches 2303 back, below the end marker");
static_assert(kNearDistanceMax + 1 == kFarDistanceBase, "near and far forms meet");
static_assert(ClassesTile(), "distance classes cover 1 to kWindow without gap or overlap");
static_assert(LengthCodesTile(), "length codes cover 3 to 282 without gap or overlap");
static_assert(ClassBlocksHold(), "a distance's block of 512 tells its class");
static_assert(LengthCodeTableHolds(), "the table gives each length's code");
static_assert(NoTokenExpandsMore(), "the longest match in its shortest code expands most");
static_assert(kBestMatchBits == 25, "9 control bits, B and N");
static_assert(kMaxExpansionPerStreamByte == 91, "282 bytes per 25 bits: under 91 per byte");

}  // namespace stream_format
