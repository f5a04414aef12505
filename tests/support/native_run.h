#pragma once
// Runs a program of the build from a native test, as a shell would.
#include <string>

struct ToolRun {
  int status;          // the exit status, or -1 when the program did not exit normally
  std::string output;  // standard output and standard error, as they came
};

// Runs the command line through the shell with standard error joined to standard output.
ToolRun RunCommandLine(const std::string& commandLine);

// text in single quotes for the shell (no single quote inside).
inline std::string Quote(const std::string& text) { return "'" + text + "'"; }
