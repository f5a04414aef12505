/*
 * Opens files through CreateFileA with the access, sharing and disposition each named purpose
 * needs. Every opener returns an owner, which is empty when CreateFileA fails.
 */
#include "win32/file_open.h"

namespace {

UniqueFile Open(const char* path, DWORD access, DWORD sharing, DWORD disposition) {
  return UniqueFile(
      CreateFileA(path, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

UniqueFile OpenForReading(const char* path) {
  return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

UniqueFile OpenForStamping(const char* path) {
  // Only attribute-write access is requested, and sharing is fully open.
  return Open(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
              OPEN_EXISTING);
}

UniqueFile OpenExclusively(const char* path) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
}

UniqueFile CreateReplacing(const char* path) { return Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS); }
