// A top-level window of another process, for the checks that look for other processes' windows:
//   window_host.exe CLASS TITLE [hidden] [ansi]
// CLASS "#32770" makes a window of the platform's dialog box class (another updater's wizard);
// any other name is registered as a window class of this program (the running game). TITLE is
// code page 932 text. By default the window is a Unicode one titled with TITLE converted from code
// page 932, as the updater titles its own windows; with "ansi" it is an ANSI program's window
// titled with TITLE's bytes under the current ANSI code page. The window starts hidden when asked.
// The program runs until its window receives WM_CLOSE.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

std::wstring WideFromCp932(const char* text) {
  const int units = MultiByteToWideChar(932, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(units > 0 ? units : 1), L'\0');
  if (units > 0) MultiByteToWideChar(932, 0, text, -1, &wide[0], units);
  wide.resize(wide.size() - 1);
  return wide;
}

bool HasOption(int argc, char** argv, const char* option) {
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) return true;
  }
  return false;
}

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

HWND CreateAnsiWindow(HINSTANCE instance, const char* className, const char* title, DWORD style) {
  LPCSTR windowClass = MAKEINTATOM(0x8002);
  if (std::strcmp(className, "#32770") != 0) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = className;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterClassA(&wc)) return nullptr;
    windowClass = className;
  }
  return CreateWindowExA(0, windowClass, title, style, 40, 40, 240, 120, nullptr, nullptr,
                         instance, nullptr);
}

HWND CreateUnicodeWindow(HINSTANCE instance, const char* className, const char* title,
                         DWORD style) {
  const std::wstring wideClass = WideFromCp932(className);
  auto windowClass = reinterpret_cast<LPCWSTR>(MAKEINTATOM(0x8002));
  if (std::strcmp(className, "#32770") != 0) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = wideClass.c_str();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterClassW(&wc)) return nullptr;
    windowClass = wideClass.c_str();
  }
  return CreateWindowExW(0, windowClass, WideFromCp932(title).c_str(), style, 40, 40, 240, 120,
                         nullptr, nullptr, instance, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool ansi = HasOption(argc, argv, "ansi");
  const DWORD style = kStyle | (HasOption(argc, argv, "hidden") ? 0 : WS_VISIBLE);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HWND window = ansi ? CreateAnsiWindow(instance, argv[1], argv[2], style)
                     : CreateUnicodeWindow(instance, argv[1], argv[2], style);
  if (!window) return 4;

  // An ANSI program's loop, or a Unicode one's.
  MSG message;
  while ((ansi ? GetMessageA(&message, nullptr, 0, 0) : GetMessageW(&message, nullptr, 0, 0)) >
         0) {
    if (message.message == WM_CLOSE) break;  // posted by the test: the window's end
    TranslateMessage(&message);
    if (ansi) {
      DispatchMessageA(&message);
    } else {
      DispatchMessageW(&message);
    }
  }
  DestroyWindow(window);
  return 0;
}
