/*
 * Starts programs from Windows tests with CreateProcessA. RunProgram can send the child's standard
 * output and error into a file. It waits for the child with a timeout and then reads that file
 * back as the run's output.
 */
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

std::string QuotedProgram(const std::string& path) {
  // A path that starts with '/' is returned as it is, without quotes.
  if (!path.empty() && path[0] == '/') return path;
  return "\"" + path + "\"";
}

UniqueKernelHandle StartProgram(const std::string& commandLine, DWORD* processId,
                                HANDLE outputFile) {
  // A copy, because CreateProcessA needs a writable command-line buffer.
  std::string command = commandLine;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (outputFile) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outputFile;
    startup.hStdError = outputFile;
  }
  PROCESS_INFORMATION info{};
  // Handles are inherited only when output is redirected, since only then does the child need
  // outputFile.
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, outputFile ? TRUE : FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    ADD_FAILURE() << "cannot start " << commandLine << ": error " << GetLastError();
    return UniqueKernelHandle();
  }
  // Only the process handle is kept; the thread handle is closed at once.
  CloseHandle(info.hThread);
  if (processId) *processId = info.dwProcessId;
  return UniqueKernelHandle(info.hProcess);
}

ProgramRun RunProgram(const std::string& commandLine, const std::string& outputPath,
                      DWORD timeoutMs) {
  ProgramRun run;
  UniqueFile output;
  if (!outputPath.empty()) {
    // The inheritable handle lets the child write the file, and FILE_SHARE_READ lets others read
    // it meanwhile.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    output.reset(CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
      ADD_FAILURE() << "cannot create " << outputPath;
      return run;
    }
  }
  const UniqueKernelHandle process =
      StartProgram(commandLine, nullptr, output ? output.get() : nullptr);
  if (!process) return run;
  if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
    // A run that times out is killed with exit code 1 and given up to 5 seconds to end before its
    // exit code is read.
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    ADD_FAILURE() << "did not end within " << timeoutMs << " ms: " << commandLine;
  }
  GetExitCodeProcess(process.get(), &run.exitCode);
  // The file handle is closed before the output is read back.
  output.reset();
  if (!outputPath.empty()) run.output = ReadText(outputPath);
  return run;
}
