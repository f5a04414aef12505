#include "win32/dll_search.h"

#include <windows.h>

#include "win32/system_export.h"

namespace {
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
}  // namespace

void RestrictDllSearchToSystemFolder() {
  // SetDefaultDllDirectories is resolved by name, since systems before it lack the export.
  const auto setDefaultDllDirectories = BoundSystemExport<SetDefaultDllDirectoriesFn>(
      "kernel32.dll", "SetDefaultDllDirectories");
  // Every later LoadLibrary without search flags, and every DLL those load, is looked for in
  // the system folder only: the executable's folder is no longer searched.
  if (setDefaultDllDirectories) setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Where that export is missing, this at least drops the current folder from the search.
  SetDllDirectoryA("");
}
