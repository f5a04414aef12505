/*
 * A CBT hook on the capturing thread sees each window activation. HookProc passes the ones
 * IsMessageBox accepts to the capture in active_, and OnActivate records the box and posts a click
 * on the next queued answer. active_ is a single static, so only the most recently constructed
 * capture receives boxes. WindowText and Cp932FromWide read control text as UTF-16 and turn it
 * into code page 932 bytes.
 */
#include "tests/support/message_box_capture.h"

#include <cstdio>

namespace {
constexpr int kMessageTextId = 0xFFFF;
constexpr int kMessageIconId = 0x0440;

bool IsMessageBox(HWND window) {
  char className[16] = {};
  // A 16-character buffer holds "#32770"; a longer class name is cut short and cannot match.
  GetClassNameA(window, className, sizeof className);
  return lstrcmpA(className, "#32770") == 0 && GetDlgItem(window, kMessageTextId) != nullptr;
}
}  // namespace

MessageBoxCapture* MessageBoxCapture::active_ = nullptr;

MessageBoxCapture::MessageBoxCapture() {
  active_ = this;
  hook_ = SetWindowsHookExA(WH_CBT, &MessageBoxCapture::HookProc, nullptr, GetCurrentThreadId());
}

MessageBoxCapture::~MessageBoxCapture() {
  if (hook_) UnhookWindowsHookEx(hook_);
  // Cleared only when no later capture has taken active_ over.
  if (active_ == this) active_ = nullptr;
}

LRESULT CALLBACK MessageBoxCapture::HookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && active_) {
    HWND window = reinterpret_cast<HWND>(wParam);
    if (IsMessageBox(window)) active_->OnActivate(window);
  }
  // Every hook event is passed on, whether it was captured or not.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void MessageBoxCapture::OnActivate(HWND window) {
  CapturedBox box;
  box.caption = WindowText(window);
  box.text = WindowText(GetDlgItem(window, kMessageTextId));
  box.owner = GetWindow(window, GW_OWNER);
  box.hasCancel = GetDlgItem(window, IDCANCEL) != nullptr;
  HWND icon = GetDlgItem(window, kMessageIconId);
  // The box is not visible yet while it is activated: look at the control's own style bit.
  box.hasIcon = icon != nullptr && (GetWindowLongA(icon, GWL_STYLE) & WS_VISIBLE) != 0 &&
                SendMessageA(icon, STM_GETICON, 0, 0) != 0;
  boxes_.push_back(box);

  int answer = IDOK;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  // Posted, not sent, so the click is handled once activation has finished and the box runs its
  // own message loop.
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, answer)));
}

std::string WindowText(HWND window) {
  if (!window) return {};
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  // WM_GETTEXT returns the count copied without the NUL, so this drops the terminator that the +1
  // above made room for.
  text.resize(static_cast<size_t>(copied));
  return Cp932FromWide(text);
}

std::string Cp932FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The first call passes no buffer and only asks for the byte count; a result of 0 means failure
  // and yields an empty string.
  const int bytes = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr,
                                        0, "?", nullptr);
  std::string converted(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text.data(), length, &converted[0], bytes,
                        "?", nullptr);
  }
  return converted;
}

std::string Describe(const CapturedBox& box) {
  return "[" + box.caption + "] " + box.text + (box.hasCancel ? " (OK/Cancel)" : " (OK)");
}

std::string Describe(const std::vector<CapturedBox>& boxes) {
  std::string all = std::to_string(boxes.size()) + " box(es)";
  for (const CapturedBox& box : boxes) all += "\n  " + Describe(box);
  return all;
}
