/*
 * Splits a comma-separated list value into fields, one per call; a field may carry a disk prefix
 * such as "2:" ahead of its text.
 */
#include "config/list_field.h"

#include <cstring>

#include "base/whole_characters.h"

namespace {

bool EndsField(char c) { return c == '\0' || c == '\r' || c == '\n' || c == ','; }

}  // namespace

bool NextListField(char* field, std::size_t fieldCapacity, const char** cursor,
                   std::int32_t* diskNumber) {
  const char* at = *cursor;
  while (*at == ' ') ++at;
  if (EndsField(*at)) {
    *cursor = at;
    return false;
  }

  // Only a digit before the colon gives its number, and any other character gives 0. A field
  // without a prefix leaves *diskNumber at its earlier value.
  if (at[1] == ':') {
    *diskNumber = (at[0] >= '0' && at[0] <= '9') ? at[0] - '0' : 0;
    at += 2;
  }

  const char* end = at;
  while (!EndsField(*end)) ++end;
  const std::size_t length = static_cast<std::size_t>(end - at);
  const std::size_t kept =
      length < fieldCapacity ? length : WholeCharactersWithin(at, length, fieldCapacity - 1);
  std::memcpy(field, at, kept);
  field[kept] = '\0';

  *cursor = *end == '\0' ? end : end + 1;
  return true;
}
