/*
 * Checks whether text bytes are valid code page 932 for the updater. FindInvalidCp932 pairs each
 * lead byte with a trail byte and returns the first offset that breaks that pattern. LooksLikeUtf8
 * tests whether every non-ASCII byte starts a well-formed UTF-8 sequence. DescribeCp932Problem
 * tries the UTF-8 test first, then the byte walk, and returns a one-line message; it returns an
 * empty string when the text has no problem.
 */
#include "tools/qwpack/cp932_text.h"

#include <cstdio>

#include "base/cp932.h"

namespace {

// A trail byte is 0x40 to 0x7E or 0x80 to 0xFC; 0x7F is excluded.
bool IsTrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// These bytes are rejected when they stand alone rather than as part of a lead/trail pair.
bool IsInvalidSingle(unsigned char byte) { return byte == 0x80 || byte == 0xA0 || byte >= 0xFD; }

}  // namespace

std::size_t FindInvalidCp932(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (IsCp932LeadByte(byte)) {
      // A lead byte at the very end, or one followed by a non-trail byte, is reported at its own
      // offset: "\x82" alone gives 0.
      if (at + 1 == text.size() || !IsTrailByte(static_cast<unsigned char>(text[at + 1]))) {
        return at;
      }
      // Skips the trail byte, so a trail byte that also lies in the lead range is not judged again
      // as a lead.
      ++at;
    } else if (IsInvalidSingle(byte)) {
      return at;
    }
  }
  return std::string::npos;
}

bool LooksLikeUtf8(const std::string& text) {
  bool sawMultibyte = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      ++at;
      continue;
    }
    // C2 to DF start two bytes, E0 to EF three, F0 to F4 four; C0, C1 and stray 80 to BF bytes get
    // 0.
    std::size_t length = byte >= 0xF0 && byte <= 0xF4  ? 4
                         : byte >= 0xE0                ? 3
                         : byte >= 0xC2 && byte < 0xE0 ? 2
                                                       : 0;
    // Bytes 0xF5 and above fall into the ">= 0xE0" branch above, so they are reset to 0 here.
    if (byte > 0xF4) length = 0;
    // A sequence cut short by the end of the text rejects the whole text.
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    sawMultibyte = true;
    at += length;
  }
  // Pure ASCII text returns false, so it goes on to the code page 932 walk, which passes it.
  return sawMultibyte;
}

std::string DescribeCp932Problem(const std::string& text) {
  // The UTF-8 test comes first, so text that decodes as UTF-8 is named as such whatever the byte
  // walk would report.
  if (LooksLikeUtf8(text)) return "text is UTF-8, not code page 932: the updater shows it garbled";
  const std::size_t bad = FindInvalidCp932(text);
  if (bad == std::string::npos) return {};
  // 96 bytes hold the fixed wording, two hex digits and an offset of up to 20 digits.
  char reason[96];
  std::snprintf(reason, sizeof reason, "not valid code page 932 text: byte 0x%02X at offset %zu",
                static_cast<unsigned char>(text[bad]), bad);
  return reason;
}
