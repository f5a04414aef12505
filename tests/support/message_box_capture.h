#pragma once
// Captures the real message boxes that code on this thread shows: a CBT hook sees each dialog of
// class #32770 that has the message-box text control (id 0xFFFF) as it is activated, records its
// caption, text, owner and buttons, and answers it by clicking a button.
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

struct CapturedBox {
  std::string caption;  // read as UTF-16 and given as code page 932 bytes (Cp932FromWide)
  std::string text;
  HWND owner;
  bool hasCancel;  // an OK/Cancel box
  bool hasIcon;    // an icon is shown
};

class MessageBoxCapture {
 public:
  MessageBoxCapture();
  ~MessageBoxCapture();
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

  // Answers for the next boxes, in order (IDOK, IDCANCEL); once they run out, boxes get IDOK.
  void QueueAnswer(int buttonId) { answers_.push_back(buttonId); }
  const std::vector<CapturedBox>& boxes() const { return boxes_; }
  void Clear() { boxes_.clear(); }

 private:
  static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
  void OnActivate(HWND window);

  HHOOK hook_ = nullptr;
  std::deque<int> answers_;
  std::vector<CapturedBox> boxes_;
  static MessageBoxCapture* active_;
};

// Reads a window's text as UTF-16 through WM_GETTEXT (works across processes) and gives it as
// code page 932 bytes, whatever the ANSI code page.
std::string WindowText(HWND window);
// UTF-16 text as code page 932 bytes; a character that code page 932 lacks (such as the
// accented letters of code page 932 bytes misread under another code page) becomes '?'.
std::string Cp932FromWide(const std::wstring& text);

// A captured box for assertion messages.
std::string Describe(const CapturedBox& box);
std::string Describe(const std::vector<CapturedBox>& boxes);
