/*
 * Runs file_holder.exe on a path and blocks until the child signals a fresh named event, so the
 * caller knows the file is held before it goes on. Release ends the child and waits for it, so the
 * file is free again on return.
 */
#include "tests/support/file_holder.h"

#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/test_files.h"

#ifndef QW_FILE_HOLDER_EXE
#error "QW_FILE_HOLDER_EXE names the built file_holder.exe"
#endif

namespace {
constexpr DWORD kStartTimeoutMs = 20000;
}

bool FileHolder::Hold(const std::string& path) {
  Release();
  static unsigned counter = 0;
  // The process id and a counter keep event names apart across test processes and across repeated
  // holds in one process.
  const std::string eventName = "qw-file-holder-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(++counter);
  UniqueKernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
  if (!ready) {
    ADD_FAILURE() << "CreateEventA " << GetLastError();
    return false;
  }
  process_ = StartProgram(QuotedProgram(ToWindowsPath(QW_FILE_HOLDER_EXE)) + " \"" + path + "\" " +
                          eventName);
  if (!process_) return false;
  const HANDLE waits[] = {ready.get(), process_.get()};
  // Waiting on the process as well means a holder that exits early (exit code 2 when it cannot
  // open the path) is seen at once, not after 20 seconds; only the event firing counts as held.
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kStartTimeoutMs);
  if (woke != WAIT_OBJECT_0) {
    DWORD exitCode = 0;
    GetExitCodeProcess(process_.get(), &exitCode);
    ADD_FAILURE() << "file_holder did not take " << path << " (wait " << woke << ", exit code "
                  << exitCode << ")";
    Release();
    return false;
  }
  return true;
}

void FileHolder::Release() {
  if (!process_) return;
  TerminateProcess(process_.get(), 0);
  // Returns once the child has ended, so its handle on the file is gone.
  WaitForSingleObject(process_.get(), INFINITE);
  process_.reset();
}
