#pragma once
// Little-endian fields of a byte image, read and written only inside the image: every accessor
// takes the offset of its field and reports whether the field lies within the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/little_endian.h"

using Bytes = std::vector<std::uint8_t>;

// True when [offset, offset + length) lies within a sequence of size bytes.
inline bool SpanFits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

inline bool Read16(const Bytes& bytes, std::uint64_t offset, std::uint16_t* value) {
  if (!SpanFits(offset, 2, bytes.size())) return false;
  *value = LoadLe16(&bytes[offset]);
  return true;
}

inline bool Read32(const Bytes& bytes, std::uint64_t offset, std::uint32_t* value) {
  if (!SpanFits(offset, 4, bytes.size())) return false;
  *value = LoadLe32(&bytes[offset]);
  return true;
}

// Writers for offsets the caller has already checked.
inline void Write16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  StoreLe16(&bytes[offset], value);
}

inline void Write32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  StoreLe32(&bytes[offset], value);
}

// value brought up to the next multiple of alignment (a power of two); 64 bits so nothing wraps.
inline std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}
