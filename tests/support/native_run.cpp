/*
 * Runs a command through popen and reads its joined output to end of file. It then turns pclose's
 * wait status into an exit code.
 */
#include "tests/support/native_run.h"

#include <sys/wait.h>

#include <cstdio>

ToolRun RunCommandLine(const std::string& commandLine) {
  const std::string command = commandLine + " 2>&1";
  ToolRun run{-1, {}};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
