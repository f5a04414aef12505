#pragma once
// Texts as UTF-16, the encoding of an executable's version strings.
#include <string>

// Code page 932 bytes as UTF-16; false when they are no sound code page 932 text.
bool Cp932ToUtf16(const std::string& text, std::u16string* out);

// A command-line argument as UTF-16: UTF-8 on Linux, the ANSI code page (the console's text as
// the C runtime hands it to main) on Windows. False when it does not convert.
bool ArgumentToUtf16(const std::string& argument, std::u16string* out);
