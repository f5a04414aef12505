#pragma once
// Little-endian fields in byte buffers, at any alignment, the same on every host: one unaligned
// load or store (memcpy of a fixed size) where the host is little-endian, bytes elsewhere. The
// caller has checked that the field lies within the buffer.
#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QW_LITTLE_ENDIAN_HOST 1
#else
#define QW_LITTLE_ENDIAN_HOST 0
#endif

inline std::uint16_t LoadLe16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline std::uint32_t LoadLe32(const std::uint8_t* at) {
#if QW_LITTLE_ENDIAN_HOST
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
#else
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
#endif
}

inline std::uint64_t LoadLe64(const std::uint8_t* at) {
  return std::uint64_t{LoadLe32(at + 4)} << 32 | LoadLe32(at);
}

inline void StoreLe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreLe32(std::uint8_t* at, std::uint32_t value) {
#if QW_LITTLE_ENDIAN_HOST
  std::memcpy(at, &value, sizeof value);
#else
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
#endif
}

inline void StoreLe64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
