/*
 * Cuts code page 932 text at a byte limit without splitting a double-byte character, by stepping
 * one character at a time from the start.
 */
#include "base/whole_characters.h"

#include <cstring>

#include "base/cp932.h"

std::size_t WholeCharactersWithin(const char* text, std::size_t length, std::size_t limit) {
  std::size_t at = 0;
  while (at < length) {
    const std::size_t step =
        (IsCp932LeadByte(static_cast<unsigned char>(text[at])) && at + 1 < length) ? 2 : 1;
    // Example: "A" then a two-byte character, with limit 2. The second step would end at 3, so 1
    // is returned.
    if (at + step > limit) break;
    at += step;
  }
  return at;
}

void CopyWholeCharacters(char* buffer, std::size_t capacity, const char* text) {
  const std::size_t length = std::strlen(text);
  const std::size_t kept =
      length < capacity ? length : WholeCharactersWithin(text, length, capacity - 1);
  std::memcpy(buffer, text, kept);
  buffer[kept] = '\0';
}

void DropCutLeadByte(char* text) {
  const std::size_t length = std::strlen(text);
  const std::size_t last = LastCp932CharOffset(text, length);
  if (last + 1 == length && IsCp932LeadByte(static_cast<unsigned char>(text[last]))) {
    text[last] = '\0';
  }
}
