#pragma once
// Writes packed-stream tokens so that every control word lands where the decoder fetches it: a
// new word is reserved at the current end of the stream exactly when a bit is written and the
// current word has no room left.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/stream_format.h"

class StreamWriter {
 public:
  explicit StreamWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void Bit(std::uint32_t bit) {
    if (used_ == kWordBits) NextWord();
    word_ |= bit << (kWordBits - 1 - used_);
    ++used_;
  }
  // count bits of value, most significant first; value is below 2^count.
  void Bits(std::uint32_t value, unsigned count) {
    if (count == 0) return;
    if (count <= kWordBits - used_) {
      used_ += count;
      word_ |= value << (kWordBits - used_);
      return;
    }
    BitsAcrossWords(value, count);
  }
  void Byte(std::uint32_t value) { out_.push_back(static_cast<std::uint8_t>(value)); }
  // The bits left in the last word: one 1 bit, then 0 bits.
  void Finish();

 private:
  static constexpr unsigned kWordBits = stream_format::kControlWordBits;
  static_assert(kWordBits == 32, "a control word is one std::uint32_t");
  // Stores the current word and reserves the next one at the end of the stream.
  void NextWord();
  void BitsAcrossWords(std::uint32_t value, unsigned count);
  void StoreWord();

  static constexpr std::size_t kNoWord = ~std::size_t{0};
  std::vector<std::uint8_t>& out_;
  std::size_t wordAt_ = kNoWord;
  std::uint32_t word_ = 0;
  unsigned used_ = kWordBits;
};

void WriteLiteral(StreamWriter& w, std::uint8_t value);
// distance 1 to 2303: the near form up to 256, else the far form.
void WriteShortMatch(StreamWriter& w, std::size_t distance);
// distance 1 to 8192, length 3 to 282.
void WriteLongMatch(StreamWriter& w, std::size_t distance, std::size_t length);
void WriteEndMarker(StreamWriter& w);
