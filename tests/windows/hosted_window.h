#pragma once
// A window of another process (window_host.exe), started and stopped by a test.
#include <windows.h>

#include <string>

#include "win32/handles.h"

// How the other program titles its window: as a Unicode program (the text converted from code
// page 932, as the updater does) or as an ANSI program (the bytes under the ANSI code page).
// Under code page 932 both give the same title.
enum class Titling { kUnicode, kAnsi };

class HostedWindow {
 public:
  HostedWindow() = default;
  ~HostedWindow() { Close(); }
  HostedWindow(const HostedWindow&) = delete;
  HostedWindow& operator=(const HostedWindow&) = delete;

  // Starts the host and waits until its window can be found; false after a test failure.
  // className "#32770": the dialog box class. title: code page 932 text.
  bool Open(const std::string& className, const std::string& title, bool hidden = false,
            Titling titling = Titling::kUnicode);
  // Posts WM_CLOSE and waits for the host to end (it is killed when it does not).
  void Close();

  HWND window() const { return window_; }

 private:
  UniqueKernelHandle process_;
  HWND window_ = nullptr;
};
