// The hand-over of code page 932 texts to the window system, on real windows and message boxes:
// what the W functions were given reads back, as UTF-16, as the same code page 932 text under
// every ANSI code page (ctest runs these cases under code page 932 and 1252).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/message_box_capture.h"
#include "win32/cp932_window_text.h"

namespace {

constexpr ATOM kDialogClassAtom = 0x8002;

std::string Repeat(const std::string& part, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

struct TextCase {
  const char* name;
  std::string text;
};

// Both ways of converting: in place (a fixed buffer's text, up to 1023 bytes) and in a block of
// its own (an agreement text). ソ and 表 carry 0x5C as their second byte; ｶﾀｶﾅ is one byte each.
const TextCase kTexts[] = {
    {"empty", ""},
    {"ASCII", "Can't Find File in Resource !!"},
    {"double-byte characters", "「ソ表」のアップデート\r\n第2条 100% %s"},
    {"half-width katakana", "ﾃｽﾄ ｹﾞｰﾑ"},
    {"1023 bytes, in place", Repeat("ソ表", 255) + "abc"},
    {"1024 bytes, in a block", Repeat("ソ表", 256)},
    {"an agreement of 6000 bytes", Repeat("第1条 同意して下さい\r\n", 300)},
};

class Cp932WindowText : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | ES_MULTILINE, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window_);
    SendMessageW(window_, EM_SETLIMITTEXT, 0, 0);  // no limit below the texts' lengths
  }
  void TearDown() override { DestroyWindow(window_); }
  HWND window_ = nullptr;
};

TEST_F(Cp932WindowText, TextsReadBackAsTheirCp932Bytes) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.name);
    SetWindowTextCp932(window_, c.text.c_str());
    EXPECT_EQ(c.text, WindowText(window_));
    const Cp932WideText wide(c.text.c_str());
    EXPECT_EQ(c.text, Cp932FromWide(wide.get()));
  }
}

TEST_F(Cp932WindowText, MessageBoxesShowTextAndCaption) {
  MessageBoxCapture capture;
  capture.QueueAnswer(IDCANCEL);
  EXPECT_EQ(IDCANCEL, MessageBoxCp932(nullptr, "「ソ表」が実行中です",
                                      "ソ表クエスト アップデータ 1.01", MB_OKCANCEL));
  EXPECT_EQ(IDOK, MessageBoxCp932(nullptr, "SETUP : GameClass キーが存在しません", "INSTCMMN",
                                  MB_OK | MB_ICONERROR));
  ASSERT_EQ(2u, capture.boxes().size()) << Describe(capture.boxes());
  EXPECT_EQ("「ソ表」が実行中です", capture.boxes()[0].text);
  EXPECT_EQ("ソ表クエスト アップデータ 1.01", capture.boxes()[0].caption);
  EXPECT_TRUE(capture.boxes()[0].hasCancel);
  EXPECT_EQ("SETUP : GameClass キーが存在しません", capture.boxes()[1].text);
  EXPECT_EQ("INSTCMMN", capture.boxes()[1].caption);
  EXPECT_TRUE(capture.boxes()[1].hasIcon);
}

// A dialog-class window titled by SetWindowTextCp932 is found by FindWindowCp932 through the
// class atom, and a control's text set by SetDlgItemTextCp932 reads back; another title is not
// found.
TEST_F(Cp932WindowText, WindowsAreFoundAsTheyAreTitled) {
  HWND dialog = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(MAKEINTATOM(kDialogClassAtom)), L"",
                                WS_POPUP, 0, 0, 100, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, dialog);
  HWND control = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 50, 20, dialog,
                                 reinterpret_cast<HMENU>(1001), nullptr, nullptr);
  ASSERT_NE(nullptr, control);
  SetWindowTextCp932(dialog, "ソ表クエスト アップデータ 9.99");
  SetDlgItemTextCp932(dialog, 1001, "アップデートを実行します");
  EXPECT_EQ(dialog,
            FindWindowCp932(MAKEINTATOM(kDialogClassAtom), "ソ表クエスト アップデータ 9.99"));
  EXPECT_EQ(nullptr,
            FindWindowCp932(MAKEINTATOM(kDialogClassAtom), "ソ表クエスト アップデータ 9.98"));
  EXPECT_EQ("アップデートを実行します", WindowText(control));
  DestroyWindow(dialog);
}

}  // namespace
