#pragma once
// Text cut to fit a buffer keeps whole code page 932 characters: a double-byte character is
// kept with both bytes or not at all.
#include <cstddef>

// Length of the longest start of text[0, length) that holds whole code page 932 characters and
// has at most limit bytes. A lead byte at the very end of the text counts as a character.
std::size_t WholeCharactersWithin(const char* text, std::size_t length, std::size_t limit);

// Copies text into buffer (capacity bytes, at least 1), cut to the whole characters that fit.
void CopyWholeCharacters(char* buffer, std::size_t capacity, const char* text);

// A text cut to fit its buffer may end in the lead byte of a double-byte character whose trail
// byte did not fit: that lone byte is replaced by NUL, so the text holds whole characters only.
void DropCutLeadByte(char* text);
