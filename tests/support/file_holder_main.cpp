// file_holder PATH EVENT: opens PATH for reading and writing with no sharing, as a game or a
// virus scanner may hold a file, sets the named event EVENT once it holds it, and keeps it
// until it is ended (FileHolder terminates it). Exit code 2: PATH could not be opened.
#include <windows.h>

#include "win32/file_open.h"

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const UniqueFile file = OpenExclusively(argv[1]);
  if (!file) return 2;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (!ready || !SetEvent(ready)) return 3;
  Sleep(INFINITE);
  return 0;
}
