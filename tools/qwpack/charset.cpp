/*
 * Converts one whole text between two named character sets with iconv, in a single call.
 */
#include "tools/qwpack/charset.h"

#include <iconv.h>

bool ConvertCharset(const char* to, const char* from, const std::string& text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv takes non-const input pointers, so the text is copied first.
  std::string input = text;
  std::string output(text.size() * 4 + 4, '\0');  // no set here needs 4 bytes more than a byte
  char* in = &input[0];
  char* at = &output[0];
  std::size_t inLeft = input.size(), outLeft = output.size();
  // Input left unconverted also counts as failure.
  const bool converted =
      iconv(converter, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1) &&
      inLeft == 0;
  iconv_close(converter);
  if (!converted) return false;
  output.resize(output.size() - outLeft);
  *out = std::move(output);
  return true;
}
