/*
 * Writes packed-stream tokens: bits go most significant first into 32-bit control words, stored
 * little-endian in four bytes reserved in the output, and whole bytes are appended between them.
 * NextWord stores the finished word and reserves the next at the stream's current end. Finish pads
 * and stores the last word. The Write functions build each token from Bit, Bits and Byte.
 */
#include "tools/packer/stream_writer.h"

#include "base/little_endian.h"
#include "package/stream_format.h"

namespace sf = stream_format;

using std::size_t;
using std::uint32_t;
using std::uint8_t;

void StreamWriter::NextWord() {
  StoreWord();
  wordAt_ = out_.size();
  out_.resize(out_.size() + sf::kControlWordBytes);
  word_ = 0;
  used_ = 0;
}

void StreamWriter::BitsAcrossWords(uint32_t value, unsigned count) {
  // As many of the bits as the current word has room for, the rest into the next word (which
  // is reserved when its first bit comes, as Bit does).
  while (count > 0) {
    // A full word takes one bit through Bit, which reserves the next word; the loop then fills
    // that word.
    if (used_ == kWordBits) {
      Bit((value >> (count - 1)) & 1);
      --count;
      continue;
    }
    const unsigned room = kWordBits - used_;
    const unsigned take = count < room ? count : room;
    // take is 32 only when used_ is 0, and shifting a 32-bit 1 by 32 is undefined, so the full
    // mask is given directly.
    const uint32_t mask = take == kWordBits ? ~uint32_t{0} : (uint32_t{1} << take) - 1;
    const uint32_t part = (value >> (count - take)) & mask;
    word_ |= part << (room - take);
    used_ += take;
    count -= take;
  }
}

void StreamWriter::Finish() {
  // Example: with used_ 30, bit 1 is set and bit 0 stays 0; a full word gets no pad bit.
  if (used_ < kWordBits) word_ |= uint32_t{1} << (kWordBits - 1 - used_);
  StoreWord();
}

void StreamWriter::StoreWord() {
  // No bit has been written yet, so no word has been reserved to store.
  if (wordAt_ == kNoWord) return;
  static_assert(sf::kControlWordBytes == 4, "a control word is one 32-bit store");
  StoreLe32(&out_[wordAt_], word_);
}

void WriteLiteral(StreamWriter& w, uint8_t value) {
  w.Bit(1);
  w.Byte(value);
}

void WriteShortMatch(StreamWriter& w, size_t distance) {
  w.Bits(0x1, sf::kMatchKindBits);
  if (distance <= sf::kNearDistanceMax) {
    w.Bit(0);
    w.Byte(static_cast<uint32_t>(distance - 1));
  } else {
    // rest goes out as its high bits in a byte, then its low kFarLowBits bits.
    const uint32_t rest = static_cast<uint32_t>(distance - sf::kFarDistanceBase);
    w.Bit(1);
    w.Byte(rest >> sf::kFarLowBits);
    w.Bits(rest & ((1u << sf::kFarLowBits) - 1), sf::kFarLowBits);
  }
}

void WriteLongMatch(StreamWriter& w, size_t distance, size_t length) {
  w.Bits(0x0, sf::kMatchKindBits);
  const unsigned distanceClass = sf::DistanceClassOf(static_cast<uint32_t>(distance));
  const sf::DistanceClass& c = sf::kDistanceClasses[distanceClass];
  const uint32_t d = static_cast<uint32_t>(distance - 1);  // (P + B) * 2^k + x
  w.Bits(sf::SelectorCode(distanceClass), c.selectorBits);
  w.Byte((d >> c.lowBits) - c.prefix);
  w.Bits(d & ((1u << c.lowBits) - 1), c.lowBits);

  const uint32_t n = static_cast<uint32_t>(length);
  const unsigned code = sf::LengthCodeOf(n);
  const sf::LengthCode& l = sf::kLengthCodes[code];
  // The length code that carries a byte writes its code bits as 0; every other code writes them as
  // 1.
  w.Bits(code == sf::kLengthCodeWithByte ? 0 : 1, l.codeBits);
  if (code == sf::kLengthCodeWithByte) {
    w.Byte(n - l.base);
  } else {
    w.Bits(n - l.base, l.extraBits);
  }
}

void WriteEndMarker(StreamWriter& w) {
  // Written like a far short match, with a fixed byte and fixed low bits.
  w.Bits(0x1, sf::kMatchKindBits);
  w.Bit(1);
  w.Byte(sf::kEndMarkerByte);
  w.Bits(sf::kEndMarkerLowBits, sf::kFarLowBits);
}
