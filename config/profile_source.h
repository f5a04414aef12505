#pragma once
// A profile (INI) file as the configuration readers see it: the platform's profile functions in
// the updater, a parsed copy of the file in qwpack. No Win32.
#include <cstddef>

class ProfileSource {
 public:
  // Reads key of section into value (capacity bytes, at least 1), with all capacity bytes
  // cleared first and the default "" (empty). At most capacity - 1 bytes are taken, and a value
  // cut in the middle of a double-byte character loses its lone lead byte. True when a non-empty
  // value was read; a missing key, an empty value and a missing file all give false.
  virtual bool Read(const char* section, const char* key, char* value,
                    std::size_t capacity) const = 0;

 protected:
  ~ProfileSource() = default;
};
