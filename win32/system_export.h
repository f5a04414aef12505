#pragma once
// Exports of the DLLs in the system folder, bound by the DLL's full path: no DLL search is
// involved, so a DLL of the same name anywhere else is never loaded.
#include <windows.h>

// The export procName of the system folder's dllName (such as "ole32.dll"). The DLL is loaded
// on first use and kept for the life of the process. Null when either cannot be found.
FARPROC SystemExport(const char* dllName, const char* procName);

// The same export as a pointer of the function's own type.
template <typename Function>
Function BoundSystemExport(const char* dllName, const char* procName) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(SystemExport(dllName, procName)));
}
