#pragma once
// Other programs started by a test: helpers (file_holder.exe, window_host.exe), qwpack.exe, and
// Unix programs, which Wine runs when named by their Unix path.
#include <windows.h>

#include <string>

#include "win32/handles.h"

// path in double quotes, for a command line. A Unix program is named unquoted: Wine finds it
// only so.
std::string QuotedProgram(const std::string& path);

// Starts commandLine (the program and its arguments, quoted as needed); the process's handle, or
// an empty one after a test failure that names the command and the error. processId receives
// the child's id when given. With outputFile, the child's standard output and error go to it.
UniqueKernelHandle StartProgram(const std::string& commandLine, DWORD* processId = nullptr,
                                HANDLE outputFile = nullptr);

struct ProgramRun {
  DWORD exitCode = 0xFFFFFFFF;  // this also after a failed start or a timeout
  std::string output;           // standard output and error, when asked for
};

// Runs commandLine to its end, at most timeoutMs (then it is killed and the test fails). With
// outputPath, standard output and error are written to that file and returned in output.
ProgramRun RunProgram(const std::string& commandLine, const std::string& outputPath = {},
                      DWORD timeoutMs = 60000);
