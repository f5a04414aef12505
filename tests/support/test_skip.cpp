/*
 * True only when QW_ROOT_CASES_REQUIRED is exactly "1".
 */
#include "tests/support/test_skip.h"

#include <cstdlib>
#include <cstring>

bool RootCasesRequired() {
  const char* required = std::getenv("QW_ROOT_CASES_REQUIRED");
  return required && std::strcmp(required, "1") == 0;
}
