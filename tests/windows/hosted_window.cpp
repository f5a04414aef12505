/*
 * Starts a helper program with the class name, title and flags on its command line. Open then
 * polls the top-level windows until one owned by that process has the requested class. Close posts
 * WM_CLOSE and kills the process if it does not end. Open calls Close first, so one object runs at
 * most one host at a time.
 */
#include "tests/windows/hosted_window.h"

#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/test_files.h"

namespace {
// The whole search budget, spent in 20 ms rounds: at most 750 rounds before Open gives up.
constexpr DWORD kStartMilliseconds = 15000;

struct Search {
  DWORD processId;
  const char* className;
  HWND found;
};

// EnumWindows callback that skips windows of other processes and windows whose class differs,
// comparing without case. It returns FALSE at the first match to stop the enumeration.
BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  char className[256] = {};
  GetClassNameA(window, className, sizeof className);
  if (lstrcmpiA(className, search->className) != 0) return TRUE;
  search->found = window;
  return FALSE;
}
}  // namespace

bool HostedWindow::Open(const std::string& className, const std::string& title, bool hidden,
                        Titling titling) {
  Close();
  const std::string command = QuotedProgram(ToWindowsPath(QW_WINDOW_HOST_EXE)) + " \"" +
                              className + "\" \"" + title + "\"" + (hidden ? " hidden" : "") +
                              (titling == Titling::kAnsi ? " ansi" : "");
  DWORD processId = 0;
  process_ = StartProgram(command, &processId);
  if (!process_) return false;
  // Each round searches all top-level windows and then waits up to 20 ms on the process handle. A
  // host that exits before its window appears ends the loop early, which reports a failure.
  for (DWORD waited = 0; waited < kStartMilliseconds; waited += 20) {
    Search search = {processId, className.c_str(), nullptr};
    EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
      window_ = search.found;
      return true;
    }
    if (WaitForSingleObject(process_.get(), 20) == WAIT_OBJECT_0) break;
  }
  ADD_FAILURE() << "no window from " << command;
  Close();
  return false;
}

void HostedWindow::Close() {
  if (!process_) return;
  if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
  // Allows 5 s to end, after WM_CLOSE or at once when no window was found. Otherwise the host is
  // forced to exit code 1 and waited on again.
  if (WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0) {
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 5000);
  }
  process_.reset();
  window_ = nullptr;
}
