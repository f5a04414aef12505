/*
 * Loads dllName by its full system-folder path and returns procName's export, or null when any
 * step fails.
 */
#include "win32/system_export.h"

#include "base/append_path.h"
#include "base/text_limits.h"

FARPROC SystemExport(const char* dllName, const char* procName) {
  char path[kPathCapacity];
  const UINT length = GetSystemDirectoryA(path, sizeof path);
  // A result at or above the buffer size means the folder did not fit.
  if (length == 0 || length >= sizeof path) return nullptr;
  if (!AppendPath(path, sizeof path, dllName)) return nullptr;
  const HMODULE module = LoadLibraryA(path);
  return module ? GetProcAddress(module, procName) : nullptr;
}
