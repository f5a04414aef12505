/*
 * Drives a child updater for GUI tests. Start launches it, optionally with TEMP and TMP redirected
 * and, when RunOptions::pauseAt names kernel32 exports, as a debuggee with breakpoints there. Poll
 * is the heartbeat: it pumps debug events, scans the child's top-level windows, records each new
 * class/title pair, answers every new message box once, and remembers the wizard dialog. The
 * WaitFor methods call Poll every 15 ms until their condition holds, the child exits or the time
 * runs out; on a timeout, Fail kills the child and reports what was seen. Breakpoints go in
 * through ArmBreakpoints, WaitForPause returns where the child stopped, the PausedArgument methods
 * read its stack, and Resume lets it run on.
 */
#include "tests/support/updater_process.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// IsMessageBox and OnMessageBox both depend on this control id to find a message box's text.
constexpr int kMessageTextId = 0xFFFF;
constexpr int kMessageIconId = 0x0440;
constexpr DWORD kPollIntervalMs = 15;
constexpr UINT kSendTimeoutMs = 2000;  // a child that does not answer within this is hung

// The class name is cut at 63 characters, and is empty if the call fails.
std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// SendMessageTimeoutW, so that a hung child cannot hang the test.
LRESULT SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // SMTO_ABORTIFHUNG returns at once for a child the system considers hung. A timeout or failure
  // yields 0, the same as a real answer of 0.
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                           &result)) {
    return 0;
  }
  return static_cast<LRESULT>(result);
}

// The window's text read as UTF-16, as code page 932 bytes (Cp932FromWide).
std::string TextOf(HWND window) {
  if (!window) return {};
  const LRESULT length = SendBounded(window, WM_GETTEXTLENGTH, 0, 0);
  // One more unit than the length leaves room for the terminator that WM_GETTEXT writes: a length
  // of 5 gives a buffer of 6. A timed-out length of 0 gives an empty string.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendBounded(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  // Resizing to the copied count drops the terminator and any unused space.
  text.resize(static_cast<size_t>(copied));
  return Cp932FromWide(text);
}

bool IsMessageBox(HWND window) {
  // The wizard has the same class, so the text control is what separates a message box from it.
  return ClassOf(window) == "#32770" && GetDlgItem(window, kMessageTextId) != nullptr;
}

struct ChildWindows {
  DWORD processId;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectChildWindow(HWND window, LPARAM context) {
  ChildWindows* found = reinterpret_cast<ChildWindows*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // EnumWindows visits only top-level windows, and this keeps the ones owned by the child process.
  if (owner == found->processId) found->windows.push_back(window);
  return TRUE;
}

BOOL CALLBACK DescribeControl(HWND control, LPARAM context) {
  std::string* out = reinterpret_cast<std::string*>(context);
  char line[64];
  wsprintfA(line, "\n    control %d %s%s%s: ", GetDlgCtrlID(control), ClassOf(control).c_str(),
            IsWindowVisible(control) ? "" : " hidden", IsWindowEnabled(control) ? "" : " disabled");
  *out += line + TextOf(control);
  return TRUE;
}

// A new environment block: the test process's own with TEMP and TMP set to folder.
std::vector<char> EnvironmentWithTemp(const std::string& folder) {
  std::vector<char> block;
  LPCH current = GetEnvironmentStringsA();
  for (const char* entry = current; *entry; entry += std::strlen(entry) + 1) {
    // Both prefixes include the '=', so an entry such as TEMPDIR=... is kept. The match ignores
    // case, which drops Temp= as well.
    if (_strnicmp(entry, "TEMP=", 5) == 0 || _strnicmp(entry, "TMP=", 4) == 0) continue;
    block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
  }
  FreeEnvironmentStringsA(current);
  for (const char* name : {"TEMP=", "TMP="}) {
    const std::string entry = name + folder;
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  // The block is a run of NAME=value strings, each ending in '\0', closed by one more '\0'.
  block.push_back('\0');
  return block;
}

}  // namespace

UpdaterProcess::~UpdaterProcess() {
  // A child still running is killed first. The debugger is then detached before the handles are
  // closed.
  if (process_.hProcess && running()) Kill();
  if (debugging_) {
    DebugActiveProcessStop(processId_);
  }
  if (process_.hThread) CloseHandle(process_.hThread);
  if (process_.hProcess) CloseHandle(process_.hProcess);
}

bool UpdaterProcess::Start(const std::string& exePath, const RunOptions& options) {
  // The options are kept because the Wait methods fall back to options_.timeoutMs.
  options_ = options;
  std::vector<char> environment;
  if (!options.tempFolder.empty()) environment = EnvironmentWithTemp(options.tempFolder);

  std::string folder = exePath;
  const size_t separator = folder.find_last_of("\\/");
  // The child runs in its executable's folder: C:\t\UPDATE.exe gives C:\t. A bare name gives null,
  // so the child inherits the current directory.
  folder = separator == std::string::npos ? std::string() : folder.substr(0, separator);
  // A mutable string is used because CreateProcessA may write into the command-line buffer.
  std::string commandLine = "\"" + exePath + "\"";

  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  for (const std::string& name : options.pauseAt) {
    // Addresses come from the test process's own kernel32. ArmBreakpoints later checks that the
    // child has the same code at each one.
    FARPROC function = GetProcAddress(kernel32, name.c_str());
    if (!function) {
      ADD_FAILURE() << "pauseAt: kernel32 has no export " << name;
      return false;
    }
    breakpoints_.push_back({name, reinterpret_cast<std::uint8_t*>(function), 0, false});
  }
  debugging_ = !breakpoints_.empty();

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // With DEBUG_ONLY_THIS_PROCESS, the thread that calls Start receives the debug events, so Poll
  // and the Wait methods must run on that thread.
  if (!CreateProcessA(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                      debugging_ ? DEBUG_ONLY_THIS_PROCESS : 0,
                      environment.empty() ? nullptr : environment.data(),
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process_)) {
    ADD_FAILURE() << "CreateProcessA(" << exePath << ") failed: error " << GetLastError();
    // The process info is cleared so that running() and the destructor see no process.
    process_ = {};
    return false;
  }
  processId_ = process_.dwProcessId;
  return true;
}

bool UpdaterProcess::running() {
  return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool UpdaterProcess::Poll() {
  if (debugging_) HandleDebugEvents();
  const bool alive = running();
  // Windows are not scanned while paused, because every message to the stopped child would wait
  // for the full send timeout.
  if (paused_) return alive;  // a stopped child answers no messages
  ChildWindows found{processId_, {}};
  if (processId_) EnumWindows(&CollectChildWindow, reinterpret_cast<LPARAM>(&found));

  // Handled boxes that no longer exist are forgotten, so a later window that reuses the same
  // handle counts as new.
  for (auto it = handledBoxes_.begin(); it != handledBoxes_.end();) {
    it = IsWindow(*it) ? std::next(it) : handledBoxes_.erase(it);
  }
  if (openBox_ && !IsWindow(openBox_)) openBox_ = nullptr;
  if (wizard_ && !IsWindow(wizard_)) wizard_ = nullptr;

  for (HWND window : found.windows) {
    if (!IsWindowVisible(window)) continue;
    SeenWindow seen{ClassOf(window), TextOf(window)};
    bool known = false;
    for (const SeenWindow& w : windows_) {
      known = known || (w.className == seen.className && w.title == seen.title);
    }
    // Only distinct class/title pairs are kept, for Describe's report.
    if (!known) windows_.push_back(seen);

    if (IsMessageBox(window)) {
      // insert returns true only the first time a window is seen, so each box is answered exactly
      // once.
      if (handledBoxes_.insert(window).second) OnMessageBox(window);
    } else if (seen.className == "#32770") {
      // Any other visible window of the same class becomes the wizard; if there are several, the
      // last one in enumeration order wins.
      wizard_ = window;
    }
  }
  return alive;
}

void UpdaterProcess::OnMessageBox(HWND window) {
  CapturedBox box;
  box.caption = TextOf(window);
  box.text = TextOf(GetDlgItem(window, kMessageTextId));
  box.owner = GetWindow(window, GW_OWNER);
  box.hasCancel = GetDlgItem(window, IDCANCEL) != nullptr;
  HWND icon = GetDlgItem(window, kMessageIconId);
  box.hasIcon = icon != nullptr && IsWindowVisible(icon) &&
                SendBounded(icon, STM_GETICON, 0, 0) != 0;
  boxes_.push_back(box);

  // With no answerer and an empty queue, each box gets IDOK.
  int answer = IDOK;
  if (answerer_) {
    // The answerer takes precedence and leaves the queued answers untouched. It receives *this so
    // it can inspect or act on the process.
    answer = answerer_(boxes_.back(), *this);
  } else if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  if (answer == kLeaveBoxOpen) {
    // The box stays open for WaitForOpenBox, and the test must close it later through AnswerBox.
    openBox_ = window;
  } else {
    AnswerBox(window, answer);
  }
}

void UpdaterProcess::AnswerBox(HWND box, int buttonId) {
  if (box == openBox_) openBox_ = nullptr;
  // The message is posted, not sent, so the test never blocks on the box. It acts like a click on
  // buttonId, passing that button's handle, or null when the box has no such button.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, buttonId)));
}

bool UpdaterProcess::WaitUntil(const std::function<bool()>& condition, const char* what,
                               DWORD timeoutMs) {
  // A timeout of 0 means the one given in the options.
  const DWORD bound = timeoutMs ? timeoutMs : options_.timeoutMs;
  const DWORD start = GetTickCount();
  for (;;) {
    const bool alive = Poll();
    // The condition is checked after Poll even when the child has died, so a condition met on the
    // final poll still succeeds. A child that dies first gives false without a test failure.
    if (condition()) return true;
    if (!alive) return false;
    // The unsigned subtraction stays correct when GetTickCount wraps around.
    if (GetTickCount() - start > bound) {
      Fail(std::string("timed out waiting for ") + what);
      return false;
    }
    Sleep(kPollIntervalMs);
  }
}

HWND UpdaterProcess::WaitForWizard(DWORD timeoutMs) {
  WaitUntil([this] { return wizard_ != nullptr; }, "the wizard", timeoutMs);
  // After a timeout, this is null and the test has already failed.
  return wizard_;
}

HWND UpdaterProcess::WaitForOpenBox(DWORD timeoutMs) {
  WaitUntil([this] { return openBox_ != nullptr; }, "a message box left open", timeoutMs);
  return openBox_;
}

int UpdaterProcess::WaitForExit(DWORD timeoutMs) {
  if (!process_.hProcess) return -1;
  const DWORD bound = timeoutMs ? timeoutMs : options_.timeoutMs;
  const DWORD start = GetTickCount();
  // Polling continues while waiting, so message boxes still get answered and the child can reach
  // its exit.
  while (Poll()) {
    if (GetTickCount() - start > bound) {
      Fail("timed out waiting for the exit");
      return -1;
    }
    Sleep(kPollIntervalMs);
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  // The result is -1 when no process was started or the wait timed out.
  return static_cast<int>(code);
}

// Runs the child between debug events; stops at the first armed breakpoint it reaches.
void UpdaterProcess::HandleDebugEvents() {
  DEBUG_EVENT event;
  // A timeout of 0 makes this non-blocking: it drains the pending events and stops at a pause.
  while (!paused_ && WaitForDebugEvent(&event, 0)) {
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // These file handles are given to the debugger, which closes them here.
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        // Arming is retried at process creation, at each DLL load and at each breakpoint, because
        // kernel32 may not be mapped yet at first.
        ArmBreakpoints();
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        ArmBreakpoints();
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
        if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
          // Exceptions other than breakpoints go back to the child's own handlers.
          status = DBG_EXCEPTION_NOT_HANDLED;
          break;
        }
        for (const Breakpoint& point : breakpoints_) {
          if (point.armed && record.ExceptionAddress == point.address) {
            paused_ = true;
            pausedAt_ = point.name;
            // The event is kept and left uncontinued, which keeps the child stopped until Resume
            // continues it.
            pauseEvent_ = event;
          }
        }
        if (paused_) return;  // continued by Resume
        ArmBreakpoints();     // the loader's own breakpoint: the system DLLs are in place
        break;
      }
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
}

// Puts an int3 at each function's entry once the child has mapped the same code there.
void UpdaterProcess::ArmBreakpoints() {
  // A point is armed only when 8 bytes at its address in the child match the test's own bytes
  // there. It then gets a single int3 byte, with the original byte saved.
  for (Breakpoint& point : breakpoints_) {
    if (point.armed) continue;
    std::uint8_t theirs[8] = {};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process_.hProcess, point.address, theirs, sizeof theirs, &read) ||
        read != sizeof theirs || std::memcmp(theirs, point.address, sizeof theirs) != 0) {
      continue;
    }
    const std::uint8_t int3 = 0xCC;
    SIZE_T written = 0;
    point.original = theirs[0];
    if (WriteProcessMemory(process_.hProcess, point.address, &int3, 1, &written) && written == 1) {
      // The instruction cache is flushed so the child executes the new byte.
      FlushInstructionCache(process_.hProcess, point.address, 1);
      point.armed = true;
    }
  }
}

void UpdaterProcess::DisarmBreakpoints() {
  for (Breakpoint& point : breakpoints_) {
    if (!point.armed) continue;
    SIZE_T written = 0;
    WriteProcessMemory(process_.hProcess, point.address, &point.original, 1, &written);
    FlushInstructionCache(process_.hProcess, point.address, 1);
    point.armed = false;
  }
  // Clearing the list means no later event re-arms these points.
  breakpoints_.clear();
}

std::string UpdaterProcess::WaitForPause(DWORD timeoutMs) {
  if (!debugging_) {
    ADD_FAILURE() << "WaitForPause without RunOptions::pauseAt";
    return {};
  }
  WaitUntil([this] { return paused_; }, "the pause", timeoutMs);
  // The result is the export name where the child stopped, or empty after a timeout or when the
  // child exits first.
  return paused_ ? pausedAt_ : std::string();
}

DWORD UpdaterProcess::PausedArgument(int index) {
  if (!paused_) return 0;
  // The result is 0 when not paused or when the thread or its context cannot be read, the same as
  // an argument that really is 0.
  HANDLE thread = OpenThread(THREAD_GET_CONTEXT, FALSE, pauseEvent_.dwThreadId);
  if (!thread) return 0;
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  const bool haveContext = GetThreadContext(thread, &context);
  CloseHandle(thread);
  if (!haveContext) return 0;
  // At a stdcall function's entry: [esp] is the return address, the arguments follow.
  DWORD value = 0;
  SIZE_T read = 0;
  // This is a 32-bit layout: index 0 is read at Esp+4 and index 1 at Esp+8.
  const auto slot = reinterpret_cast<const void*>(context.Esp + 4 + 4 * index);
  if (!ReadProcessMemory(process_.hProcess, slot, &value, sizeof value, &read)) return 0;
  return value;
}

std::string UpdaterProcess::PausedStringArgument(int index) {
  const DWORD address = PausedArgument(index);
  if (address == 0) return {};
  SIZE_T read = 0;
  std::string text;
  // Bytes are read one at a time until a NUL, an unreadable address, or MAX_PATH characters.
  for (DWORD at = address; text.size() < MAX_PATH; ++at) {
    char c = 0;
    if (!ReadProcessMemory(process_.hProcess, reinterpret_cast<const void*>(at), &c, 1, &read) ||
        c == '\0') {
      break;
    }
    text.push_back(c);
  }
  return text;
}

void UpdaterProcess::Resume(bool keepOtherPauses) {
  if (!paused_) return;
  void* address = pauseEvent_.u.Exception.ExceptionRecord.ExceptionAddress;
  // The breakpoint that was hit gets its byte back and is removed, so it cannot fire again. The
  // others stay armed only with keepOtherPauses.
  for (auto it = breakpoints_.begin(); it != breakpoints_.end(); ++it) {
    if (it->address != address) continue;
    SIZE_T written = 0;
    WriteProcessMemory(process_.hProcess, it->address, &it->original, 1, &written);
    FlushInstructionCache(process_.hProcess, it->address, 1);
    breakpoints_.erase(it);
    break;
  }
  if (!keepOtherPauses) DisarmBreakpoints();
  HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE,
                             pauseEvent_.dwThreadId);
  if (thread) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (GetThreadContext(thread, &context)) {
      // After an int3, the thread's Eip points one byte past the breakpoint, so it is set back to
      // the breakpoint address.
      context.Eip = reinterpret_cast<DWORD>(address);  // run the restored instruction
      SetThreadContext(thread, &context);
    }
    CloseHandle(thread);
  }
  paused_ = false;
  // Continuing the held event is what lets the stopped child run on.
  ContinueDebugEvent(pauseEvent_.dwProcessId, pauseEvent_.dwThreadId, DBG_CONTINUE);
}

void UpdaterProcess::Kill() {
  TerminateProcess(process_.hProcess, 0xDEAD);
  if (debugging_) {  // a stopped child must not wait for this thread any more
    DebugActiveProcessStop(processId_);
    debugging_ = false;
    paused_ = false;
  }
  // Kill waits at most 5 seconds for the child to end.
  WaitForSingleObject(process_.hProcess, 5000);
}

void UpdaterProcess::Fail(const std::string& what) {
  // The description is taken before the kill, because the child's windows vanish with it.
  const std::string seen = Describe();
  Kill();
  ADD_FAILURE() << what << " (the child was killed); seen: " << seen;
}

std::string UpdaterProcess::Describe() {
  std::string all = ::Describe(boxes_);
  all += "\n  windows:";
  for (const SeenWindow& w : windows_) all += " [" + w.className + " \"" + w.title + "\"]";
  if (paused_) all += "\n  paused at " + pausedAt_;
  // Controls are listed only while the child is not paused, because a stopped child cannot answer
  // WM_GETTEXT.
  if (wizard_ && IsWindow(wizard_) && !paused_) {
    all += "\n  wizard \"" + TextOf(wizard_) + "\":";
    EnumChildWindows(wizard_, &DescribeControl, reinterpret_cast<LPARAM>(&all));
  }
  return all;
}

std::string UpdaterProcess::ControlText(int controlId) {
  // With no wizard, the text is empty; IsEnabled, IsVisible and IsChecked likewise give false.
  return wizard_ ? TextOf(GetDlgItem(wizard_, controlId)) : std::string();
}

bool UpdaterProcess::IsEnabled(int controlId) {
  HWND control = wizard_ ? GetDlgItem(wizard_, controlId) : nullptr;
  return control && IsWindowEnabled(control);
}

bool UpdaterProcess::IsVisible(int controlId) {
  HWND control = wizard_ ? GetDlgItem(wizard_, controlId) : nullptr;
  return control && IsWindowVisible(control);
}

bool UpdaterProcess::IsChecked(int controlId) {
  HWND control = wizard_ ? GetDlgItem(wizard_, controlId) : nullptr;
  return control && SendBounded(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void UpdaterProcess::Click(int controlId) {
  HWND control = wizard_ ? GetDlgItem(wizard_, controlId) : nullptr;
  // BM_CLICK goes to the button itself, so it follows the button's own click handling.
  if (control) PostMessageA(control, BM_CLICK, 0, 0);
}

void UpdaterProcess::Command(int controlId) {
  if (!wizard_) return;
  // WM_COMMAND is posted to the wizard directly, so it reaches the dialog's handler whatever the
  // control's state.
  PostMessageA(wizard_, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(wizard_, controlId)));
}
