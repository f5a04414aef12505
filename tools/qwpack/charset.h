#pragma once
// Whole texts between character sets, through iconv (the Linux build of qwpack).
#include <string>

// text (in the set named from) in the set named to, such as "UTF-8" and "CP932"; false, with
// *out unspecified, when a character does not convert or the sets are unknown.
bool ConvertCharset(const char* to, const char* from, const std::string& text, std::string* out);
