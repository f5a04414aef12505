// The real wizard: both templates compiled into this program, WizardProc as their procedure,
// clicked through with BM_CLICK and WM_COMMAND from inside the modal loop; texts, enabled and
// visible states, radio states and the page counter are read back after every step. The update
// page is this program's own RunUpdatePage, which ends the step in the way each case asks for.
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/update_page.h"
#include "app/updater_messages.h"
#include "app/updater_state.h"
#include "res/resource.h"
#include "tests/support/message_box_capture.h"
#include "tests/windows/wizard_script.h"
#include "ui/wizard.h"
#include "ui/wizard_controls.h"
#include "win32/cp932_window_text.h"

namespace {

// How the update page ends its step.
enum class PageOutcome {
  kComplete,   // Next reads "完了" and is the only button enabled
  kShortfall,  // free space short: Back and Cancel enabled, Next disabled
  kFail,       // ends the dialog with -1
};

// Outcomes for successive update page calls, one taken from the front per call; an empty queue
// means kFail, so a flow listing no outcomes that reaches the update page ends the dialog with -1.
std::deque<PageOutcome> g_outcomes;
// Calls of RunUpdatePage since the last PrepareState; its number goes into the page's text, so the
// second call after a shortfall shows "done 2".
int g_updatePageCalls = 0;
// Optional hook run at the start of each update page call, before the outcome is applied, while
// the wizard still counts as busy.
std::function<void(HWND)> g_whileUpdating;

}  // namespace

// Defined outside the anonymous namespace so the wizard's procedure calls this one as its update
// page. The counter rises first so the texts carry the call's own number, then the hook runs, then
// the queued outcome sets the controls.
void RunUpdatePage(HWND wizard) {
  ++g_updatePageCalls;
  if (g_whileUpdating) g_whileUpdating(wizard);
  const PageOutcome outcome = g_outcomes.empty() ? PageOutcome::kFail : g_outcomes.front();
  if (!g_outcomes.empty()) g_outcomes.pop_front();
  switch (outcome) {
    case PageOutcome::kComplete:
      SetInfoText(wizard, "done %d", g_updatePageCalls);
      SetDlgItemTextCp932(wizard, IDC_NEXT, "完了");
      EnableItem(wizard, IDC_NEXT, true);
      EnableItem(wizard, IDC_BACK, false);
      EnableItem(wizard, IDC_CANCEL, false);
      break;
    case PageOutcome::kShortfall:
      SetInfoText(wizard, "short %d", g_updatePageCalls);
      EnableItem(wizard, IDC_NEXT, false);
      EnableItem(wizard, IDC_BACK, true);
      EnableItem(wizard, IDC_CANCEL, true);
      break;
    case PageOutcome::kFail:
      // The dialog returns -1 here, as in the flow whose update page ends the dialog itself.
      EndDialog(wizard, -1);
      break;
  }
}

namespace {

// Full-width characters, so the title is several bytes per character under code page 932.
const char kGameTitle[] = "Ｇａｍｅ表";
// The welcome text the wizard is expected to show around kGameTitle when no welcome text is given.
const char kWelcome[] = "「Ｇａｍｅ表」のアップデートを開始します";
const char kReady[] = "アップデートを実行します";
// The percent signs must reach the control unchanged, which shows the agreement is not passed
// through a format string.
const char kAgreement[] = "第1条 100% ソフトウェア\r\n第2条 %s は置換されない\r\n";

// g_updater keeps raw pointers to the texts, so these strings hold them for the whole wizard run;
// PrepareState reassigns both and resets the pointers together.
std::string g_welcomeStorage;
std::string g_agreementStorage;

// Fresh process state as the installation check leaves it before opening the wizard.
void PrepareState(const char* caption, const char* gameTitle, const char* welcome,
                  const char* agreement) {
  // Each run starts from reset state, and the copies are cut to the size of their buffers.
  ResetUpdaterState();
  lstrcpynA(g_updater.captionText, caption, sizeof g_updater.captionText);
  lstrcpynA(g_updater.manifest.gameTitle, gameTitle, sizeof g_updater.manifest.gameTitle);
  g_welcomeStorage = welcome ? welcome : "";
  g_agreementStorage = agreement ? agreement : "";
  g_updater.welcomeText = welcome ? &g_welcomeStorage[0] : nullptr;
  g_updater.agreementText = agreement ? &g_agreementStorage[0] : nullptr;
  g_outcomes.clear();
  g_updatePageCalls = 0;
  g_whileUpdating = nullptr;
}

// The driver must exist before the dialog is created so its script can run with the wizard's
// handle inside the modal loop; ran() shows it was ever called. The result is the value passed to
// EndDialog.
INT_PTR RunWizard(int templateId, const WizardScript::Script& script) {
  WizardScript driver(script);
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId),
                                         nullptr, WizardProc, 0);
  EXPECT_TRUE(driver.ran()) << "the wizard never came up";
  return result;
}

// Each action is one call in Perform.
enum class Action {
  kNone,
  kClickNext,
  kClickBack,
  kClickCancel,
  kClickAgree,
  kClickDisagree,
  kCommandCancel,        // id 2 sent directly, as when the Cancel button itself is disabled
  kCommandNextNotified,  // id 1 with a notification code other than BN_CLICKED
  kPostEscape,           // the Esc key, through the dialog manager
  kPostCloseBox,         // the window's close box
};

// kAbsent: the template has no agreement controls; kHidden: they exist but are hidden; kRefused
// and kAccepted: shown, with the radio state named.
enum class Agreement { kAbsent, kHidden, kRefused, kAccepted };

// The state expected after a step; page is g_updater.wizardPage, 0 on the welcome page, 1 on the
// ready page and 2 once the update page has run.
struct PageState {
  const char* info;  // null: the step ends the wizard, nothing is read
  bool next, back, cancel;
  Agreement agreement;
  int page;
};

struct Step {
  Action action;
  PageState after;
};

// result is what DialogBoxParamW must return and updatePageCalls how often RunUpdatePage must have
// run.
struct Flow {
  const char* name;
  int templateId;
  std::vector<PageOutcome> outcomes;
  std::vector<Step> steps;
  INT_PTR result;
  int updatePageCalls;
};

// Clicks go through the button; the command actions send WM_COMMAND directly and so reach the
// wizard even when the matching button is disabled.
void Perform(HWND wizard, Action action) {
  switch (action) {
    case Action::kNone: break;
    case Action::kClickNext: ClickItem(wizard, IDC_NEXT); break;
    case Action::kClickBack: ClickItem(wizard, IDC_BACK); break;
    case Action::kClickCancel: ClickItem(wizard, IDC_CANCEL); break;
    case Action::kClickAgree: ClickItem(wizard, IDC_AGREE); break;
    case Action::kClickDisagree: ClickItem(wizard, IDC_DISAGREE); break;
    case Action::kCommandCancel:
      SendMessageA(wizard, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      break;
    case Action::kCommandNextNotified:
      // The flow using this expects no change: the wizard stays on the welcome page.
      SendMessageA(wizard, WM_COMMAND, MAKEWPARAM(IDOK, 1), 0);
      break;
    case Action::kPostEscape:
      // Posted, not sent, so the dialog manager sees the key in the modal loop; the wizard ends
      // only after the script returns, which is why every such step is last in its flow and
      // expects kEnded.
      PostMessageA(GetDlgItem(wizard, IDC_NEXT), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      break;
    case Action::kPostCloseBox:
      // Posted like Esc, so it too only takes effect once the script has returned.
      PostMessageA(wizard, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
  }
}

void ExpectState(HWND wizard, const PageState& expected) {
  EXPECT_EQ(expected.info, WindowText(GetDlgItem(wizard, IDC_INFO)));
  EXPECT_EQ(expected.next, ItemEnabled(wizard, IDC_NEXT)) << "Next enabled";
  EXPECT_EQ(expected.back, ItemEnabled(wizard, IDC_BACK)) << "Back enabled";
  EXPECT_EQ(expected.cancel, ItemEnabled(wizard, IDC_CANCEL)) << "Cancel enabled";
  EXPECT_EQ(expected.page, g_updater.wizardPage) << "wizardPage";
  // Zero here means no update step is still in progress when the state is read.
  EXPECT_EQ(0, g_updater.wizardBusy) << "wizardBusy";
  const int agreementIds[] = {IDC_AGREEMENT_TEXT, IDC_AGREE, IDC_DISAGREE};
  for (int id : agreementIds) {
    const bool shown = expected.agreement == Agreement::kRefused ||
                       expected.agreement == Agreement::kAccepted;
    // The plain template must not contain these controls at all, so only their absence is checked.
    if (expected.agreement == Agreement::kAbsent) {
      EXPECT_EQ(nullptr, GetDlgItem(wizard, id)) << "control " << id;
      continue;
    }
    EXPECT_EQ(shown, ItemVisible(wizard, id)) << "control " << id << " visible";
    if (shown) {
      EXPECT_TRUE(ItemEnabled(wizard, id)) << "control " << id << " enabled";
    }
  }
  // The two radio buttons are expected to be exact opposites.
  if (expected.agreement == Agreement::kRefused || expected.agreement == Agreement::kAccepted) {
    const bool accepted = expected.agreement == Agreement::kAccepted;
    EXPECT_EQ(accepted, ItemChecked(wizard, IDC_AGREE)) << "同意する checked";
    EXPECT_EQ(!accepted, ItemChecked(wizard, IDC_DISAGREE)) << "同意しない checked";
  }
}

constexpr Agreement kAbsent = Agreement::kAbsent;
constexpr Agreement kHidden = Agreement::kHidden;
constexpr Agreement kRefused = Agreement::kRefused;
constexpr Agreement kAccepted = Agreement::kAccepted;
// A null info makes PageFlows skip ExpectState, so the other fields of kEnded are never read.
constexpr PageState kEnded = {nullptr, false, false, false, kAbsent, 0};

// Each flow runs its steps in one wizard. Example, the first shortfall flow: Next reaches page 1,
// Next runs the update page once ("short 1", Back enabled), Back returns to page 1, Next runs it
// again ("done 2"), and id 2 then ends the run with 0 after 2 calls.
const Flow kFlows[] = {
    {"plain wizard to its end", IDD_WIZARD, {PageOutcome::kComplete},
     {{Action::kNone, {kWelcome, true, false, true, kAbsent, 0}},
      {Action::kCommandNextNotified, {kWelcome, true, false, true, kAbsent, 0}},
      {Action::kClickNext, {kReady, true, false, true, kAbsent, 1}},
      {Action::kClickNext, {"done 1", true, false, false, kAbsent, 2}},
      {Action::kClickNext, kEnded}},
     0, 1},
    {"agreement accepted, refused, accepted, then cancelled on the ready page",
     IDD_WIZARD_AGREEMENT, {},
     {{Action::kNone, {kWelcome, false, false, true, kRefused, 0}},
      {Action::kClickAgree, {kWelcome, true, false, true, kAccepted, 0}},
      {Action::kClickDisagree, {kWelcome, false, false, true, kRefused, 0}},
      {Action::kClickAgree, {kWelcome, true, false, true, kAccepted, 0}},
      {Action::kClickNext, {kReady, true, false, true, kHidden, 1}},
      {Action::kClickCancel, kEnded}},
     -1, 0},
    {"agreement wizard to its end", IDD_WIZARD_AGREEMENT, {PageOutcome::kComplete},
     {{Action::kClickAgree, {kWelcome, true, false, true, kAccepted, 0}},
      {Action::kClickNext, {kReady, true, false, true, kHidden, 1}},
      {Action::kClickNext, {"done 1", true, false, false, kHidden, 2}},
      {Action::kClickNext, kEnded}},
     0, 1},
    {"cancel on the welcome page", IDD_WIZARD, {}, {{Action::kClickCancel, kEnded}}, -1, 0},
    {"cancel on the agreement page", IDD_WIZARD_AGREEMENT, {},
     {{Action::kClickCancel, kEnded}}, -1, 0},
    {"Esc on the welcome page", IDD_WIZARD, {}, {{Action::kPostEscape, kEnded}}, -1, 0},
    {"close box on the ready page", IDD_WIZARD, {},
     {{Action::kClickNext, {kReady, true, false, true, kAbsent, 1}},
      {Action::kPostCloseBox, kEnded}},
     -1, 0},
    {"Esc on the agreement's ready page", IDD_WIZARD_AGREEMENT, {},
     {{Action::kClickAgree, {kWelcome, true, false, true, kAccepted, 0}},
      {Action::kClickNext, {kReady, true, false, true, kHidden, 1}},
      {Action::kPostEscape, kEnded}},
     -1, 0},
    {"shortfall, Back to the ready page, update anew, then id 2 ends the completed page as 完了",
     IDD_WIZARD, {PageOutcome::kShortfall, PageOutcome::kComplete},
     {{Action::kClickNext, {kReady, true, false, true, kAbsent, 1}},
      {Action::kClickNext, {"short 1", false, true, true, kAbsent, 2}},
      {Action::kClickBack, {kReady, true, false, true, kAbsent, 1}},
      {Action::kClickNext, {"done 2", true, false, false, kAbsent, 2}},
      {Action::kCommandCancel, kEnded}},
     0, 2},
    {"Esc on the completion page ends it as 完了", IDD_WIZARD, {PageOutcome::kComplete},
     {{Action::kClickNext, {kReady, true, false, true, kAbsent, 1}},
      {Action::kClickNext, {"done 1", true, false, false, kAbsent, 2}},
      {Action::kPostEscape, kEnded}},
     0, 1},
    {"close box on the agreement's completion page ends it as 完了", IDD_WIZARD_AGREEMENT,
     {PageOutcome::kComplete},
     {{Action::kClickAgree, {kWelcome, true, false, true, kAccepted, 0}},
      {Action::kClickNext, {kReady, true, false, true, kHidden, 1}},
      {Action::kClickNext, {"done 1", true, false, false, kHidden, 2}},
      {Action::kPostCloseBox, kEnded}},
     0, 1},
    {"shortfall, then id 2 while Cancel is enabled", IDD_WIZARD, {PageOutcome::kShortfall},
     {{Action::kClickNext, {kReady, true, false, true, kAbsent, 1}},
      {Action::kClickNext, {"short 1", false, true, true, kAbsent, 2}},
      {Action::kPostEscape, kEnded}},
     -1, 1},
    {"shortfall, then cancel", IDD_WIZARD_AGREEMENT, {PageOutcome::kShortfall},
     {{Action::kClickAgree, {kWelcome, true, false, true, kAccepted, 0}},
      {Action::kClickNext, {kReady, true, false, true, kHidden, 1}},
      {Action::kClickNext, {"short 1", false, true, true, kHidden, 2}},
      {Action::kClickCancel, kEnded}},
     -1, 1},
    {"update page ends the dialog itself", IDD_WIZARD, {PageOutcome::kFail},
     {{Action::kClickNext, {kReady, true, false, true, kAbsent, 1}},
      {Action::kClickNext, kEnded}},
     -1, 1},
};

TEST(Wizard, PageFlows) {
  for (std::size_t i = 0; i < sizeof kFlows / sizeof kFlows[0]; ++i) {
    const Flow& flow = kFlows[i];
    SCOPED_TRACE("flow " + std::to_string(i) + ": " + flow.name);
    // No welcome text, so every flow expects kWelcome; only the agreement template gets an
    // agreement.
    PrepareState("Ｇａｍｅ表 アップデータ 1.01", kGameTitle, nullptr,
                 flow.templateId == IDD_WIZARD_AGREEMENT ? kAgreement : nullptr);
    g_outcomes.assign(flow.outcomes.begin(), flow.outcomes.end());
    HWND seen = nullptr;
    const INT_PTR result = RunWizard(flow.templateId, [&](HWND wizard) {
      seen = wizard;
      // Checked before any step: the wizard has recorded itself as the main window and shows the
      // caption.
      EXPECT_EQ(wizard, g_updater.mainWindow);
      EXPECT_EQ("Ｇａｍｅ表 アップデータ 1.01", WindowText(wizard));
      if (g_updater.agreementText) {
        EXPECT_EQ(kAgreement, WindowText(GetDlgItem(wizard, IDC_AGREEMENT_TEXT)));
      }
      for (std::size_t s = 0; s < flow.steps.size(); ++s) {
        SCOPED_TRACE("step " + std::to_string(s));
        Perform(wizard, flow.steps[s].action);
        if (flow.steps[s].after.info) ExpectState(wizard, flow.steps[s].after);
      }
    });
    EXPECT_EQ(flow.result, result);
    EXPECT_EQ(flow.updatePageCalls, g_updatePageCalls);
    // After the dialog returns, its window must have been destroyed.
    EXPECT_FALSE(IsWindow(seen)) << "the wizard window is gone";
  }
}

struct WelcomeCase {
  const char* caption;
  const char* gameTitle;
  std::string welcome;  // empty: no welcome text
  std::string info;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// Captions and titles with % signs come out verbatim; a long welcome text is cut to 1023 bytes.
// Example: 1022 x's plus 表 make 1024 bytes, so the two-byte character cannot fit and only the x's
// remain, while 1021 x's plus 表 make exactly 1023 and stay whole.
const WelcomeCase kWelcomeCases[] = {
    {"UPDATE", "Game", "", "「Game」のアップデートを開始します"},
    {"100% %s %d", "完全版 100% %s %d", "", "「完全版 100% %s %d」のアップデートを開始します"},
    {"C", "Game", "ようこそ %s %d%%\r\n二行目", "ようこそ %s %d%%\r\n二行目"},
    {"C", "Game", Repeat('x', 1023), Repeat('x', 1023)},
    {"C", "Game", Repeat('x', 1500), Repeat('x', 1023)},
    // Cut inside 表 (0x95 0x5C): its lone lead byte goes as well.
    {"C", "Game", Repeat('x', 1022) + "表", Repeat('x', 1022)},
    {"C", "Game", Repeat('x', 1021) + "表", Repeat('x', 1021) + "表"},
};

TEST(Wizard, WelcomeTextsAreShownLiterallyAndCutToTheirBuffer) {
  for (std::size_t i = 0; i < sizeof kWelcomeCases / sizeof kWelcomeCases[0]; ++i) {
    const WelcomeCase& c = kWelcomeCases[i];
    SCOPED_TRACE("welcome case " + std::to_string(i));
    PrepareState(c.caption, c.gameTitle, c.welcome.empty() ? nullptr : c.welcome.c_str(),
                 nullptr);
    const INT_PTR result = RunWizard(IDD_WIZARD, [&](HWND wizard) {
      EXPECT_EQ(c.caption, WindowText(wizard));
      EXPECT_EQ(c.info, WindowText(GetDlgItem(wizard, IDC_INFO)));
      // Each case only reads the texts and cancels at once, so the result is -1.
      ClickItem(wizard, IDC_CANCEL);
    });
    EXPECT_EQ(-1, result);
  }
}

// While the update page works, Next, Back, Cancel and Esc (all id 1, 4 or 2 commands, also
// those dispatched by a nested message box's loop) do nothing, and the cursor is the wait cursor.
TEST(Wizard, BusyUpdatePageIgnoresButtonsAndShowsTheWaitCursor) {
  PrepareState("C", kGameTitle, nullptr, nullptr);
  g_outcomes = {PageOutcome::kComplete};
  const HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  // WM_SETCURSOR's lParam: hit-test code in the low word, the mouse message in the high word.
  const LPARAM overClient = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
  std::vector<CapturedBox> boxes;
  g_whileUpdating = [&](HWND wizard) {
    EXPECT_EQ(1, g_updater.wizardBusy);
    EXPECT_EQ("", WindowText(GetDlgItem(wizard, IDC_INFO))) << "Info cleared before the step";
    // The arrow is set first so that the wait cursor seen afterwards can only come from the
    // wizard's handling of WM_SETCURSOR.
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(TRUE, SendMessageA(wizard, WM_SETCURSOR, reinterpret_cast<WPARAM>(wizard),
                                 overClient));
    EXPECT_EQ(wait, GetCursor());
    const int ids[] = {IDOK, IDC_BACK, IDCANCEL};
    // Sent commands are handled now, during the busy step.
    for (int id : ids) SendMessageA(wizard, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    // Posted commands wait for a message loop, which the message box below provides.
    for (int id : ids) PostMessageA(wizard, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    MessageBoxCapture capture;
    ShowUpdaterError("途中");  // its loop dispatches the posted commands
    boxes = capture.boxes();
    // The page has not advanced: it is still 1 during the step and becomes 2 only afterwards.
    EXPECT_EQ(1, g_updater.wizardPage);
  };
  const INT_PTR result = RunWizard(IDD_WIZARD, [&](HWND wizard) {
    ClickItem(wizard, IDC_NEXT);
    ClickItem(wizard, IDC_NEXT);
    ExpectState(wizard, {"done 1", true, false, false, kAbsent, 2});
    // Once the step is over the wizard leaves WM_SETCURSOR to default handling.
    EXPECT_EQ(FALSE, SendMessageA(wizard, WM_SETCURSOR, reinterpret_cast<WPARAM>(wizard),
                                  overClient));
    ClickItem(wizard, IDC_NEXT);
  });
  EXPECT_EQ(0, result);
  // A single call shows that none of the ignored IDOK commands started another update.
  EXPECT_EQ(1, g_updatePageCalls);
  ASSERT_EQ(1u, boxes.size()) << Describe(boxes);
  EXPECT_EQ("途中", boxes[0].text);
  EXPECT_EQ("C", boxes[0].caption);
  EXPECT_NE(nullptr, boxes[0].owner) << "owned by the wizard";
}

struct ControlCase {
  int templateId;
  int id;
  bool present;
};

// EnableItem and ShowItem act on the controls a template has and pass over the others.
TEST(WizardControls, ActOnPresentControlsAndPassOverMissingOnes) {
  // Ids the template lacks are called too, to show the helpers pass over them without failing.
  const ControlCase cases[] = {
      {IDD_WIZARD, IDC_NEXT, true},           {IDD_WIZARD, IDC_INFO, true},
      {IDD_WIZARD, IDC_AGREEMENT_TEXT, false}, {IDD_WIZARD, IDC_AGREE, false},
      {IDD_WIZARD_AGREEMENT, IDC_AGREE, true}, {IDD_WIZARD_AGREEMENT, IDC_AGREEMENT_TEXT, true},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const ControlCase& c = cases[i];
    SCOPED_TRACE("control case " + std::to_string(i));
    PrepareState("C", "G", nullptr, nullptr);
    RunWizard(c.templateId, [&](HWND wizard) {
      EXPECT_EQ(c.present, GetDlgItem(wizard, c.id) != nullptr);
      EnableItem(wizard, c.id, false);
      ShowItem(wizard, c.id, SW_HIDE);
      if (c.present) {
        EXPECT_FALSE(ItemEnabled(wizard, c.id));
        EXPECT_FALSE(ItemVisible(wizard, c.id));
      }
      EnableItem(wizard, c.id, true);
      ShowItem(wizard, c.id, SW_SHOW);
      if (c.present) {
        EXPECT_TRUE(ItemEnabled(wizard, c.id));
        EXPECT_TRUE(ItemVisible(wizard, c.id));
      }
      // The value only ends the run; the test does not read it.
      EndDialog(wizard, 5);
    });
  }
}

}  // namespace
