#pragma once
// ASCII case folding: only the letters a..z and A..Z change. Every other byte or unit stays as
// it is, so the bytes of code page 932 characters keep their values (a caller that must not
// fold trail bytes steps over double-byte characters itself).
#include <cstddef>
#include <string>

template <typename Unit>
constexpr Unit AsciiUpper(Unit unit) {
  return (unit >= Unit{'a'} && unit <= Unit{'z'}) ? static_cast<Unit>(unit - ('a' - 'A')) : unit;
}

template <typename Unit>
constexpr Unit AsciiLower(Unit unit) {
  return (unit >= Unit{'A'} && unit <= Unit{'Z'}) ? static_cast<Unit>(unit + ('a' - 'A')) : unit;
}

// text with its ASCII letters in upper case.
inline std::string AsciiUppercase(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// Whether a[0, length) and b[0, length) are equal with ASCII letters compared without case.
inline bool EqualIgnoringAsciiCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

inline bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && EqualIgnoringAsciiCase(a.data(), b.data(), a.size());
}
