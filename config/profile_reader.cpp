/*
 * Applies the missing-key rule over any ProfileSource. A failed read goes to MissedSilently while
 * silent; otherwise it is shown as a message naming the file, or else the section, and the key.
 */
#include "config/profile_reader.h"

#include <cstdio>

#include "base/text_limits.h"
#include "base/decimal.h"
#include "base/whole_characters.h"

bool ProfileReader::ReadString(const char* section, const char* key, char* value,
                               std::size_t capacity) const {
  if (file_.Read(section, key, value, capacity)) return true;
  if (silent_ != 0) {
    messages_.MissedSilently(section, key);
    return false;
  }
  char message[kTextCapacity];
  std::snprintf(message, sizeof message, "%s : %s キーが存在しません",
                fileLabel_ != nullptr ? fileLabel_ : section, key);
  messages_.ShowSetupError(message);
  return false;
}

bool ProfileReader::ReadInt(const char* section, const char* key, std::int32_t* out) const {
  char number[kNumberCapacity];
  // The source cuts a longer value to the bytes that fit before it is parsed.
  if (!ReadString(section, key, number, sizeof number)) return false;
  *out = ParseDecimalInt32(number);
  return true;
}
