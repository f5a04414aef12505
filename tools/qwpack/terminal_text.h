#pragma once
// Text between the terminal and code page 932. Member names, manifest values and targets are
// code page 932 (the updater's encoding); the terminal speaks UTF-8 on Linux, and on Windows the
// console's output code page (the ANSI code page when the output is no console). Names typed on
// the command line are read in Unicode (UTF-8 on Linux, the wide command line on Windows).
#include <cstdio>
#include <string>

// Code page 932 text in the terminal's encoding. A byte that starts no code page 932 character
// (or a character the terminal cannot show) is written as \xHH, never as it is.
std::string Cp932ForTerminal(const std::string& cp932);

// UTF-8 text (qwpack's own messages about a character) in the terminal's encoding.
std::string Utf8ForTerminal(const std::string& utf8);

// Argument argIndex of the process's command line, as UTF-8.
std::string ArgumentAsUtf8(char** argv, int argIndex);

// The UTF-8 text in code page 932. False when a character has no code page 932 form, or the
// text is no UTF-8; *problem then names the first such character (in UTF-8) and its code point.
bool Utf8ToCp932(const std::string& utf8, std::string* cp932, std::string* problem);

// Code page 932 text in UTF-8, invalid bytes as \xHH (names of files the Linux build writes).
std::string Cp932ToUtf8(const std::string& cp932);

// A text of the updater's own code (such as a message of the configuration rules) in code page
// 932: the Windows build keeps its literals in code page 932 already, the Linux build in UTF-8.
std::string UpdaterLiteralToCp932(const std::string& text);

// A path given on the command line in the form the updater's paths take: code page 932 on
// Linux (converted from UTF-8), unchanged on Windows. False with *problem as Utf8ToCp932.
bool PathToUpdaterText(const std::string& path, std::string* text, std::string* problem);

// Writes text (in the terminal's encoding) to stdout or stderr. A Windows console gets it as
// Unicode, past the C runtime, which splits double-byte characters on the way.
void PrintText(std::FILE* stream, const std::string& text);
