// main of every test program. Exit status: 0 when every test that ran passed, 1 when one failed,
// kSkippedExitCode (ctest's SKIP_RETURN_CODE) when none failed but one skipped, so that ctest
// reports a program that checked less than it holds as skipped, never as passed.
#include <gtest/gtest.h>

#include "tests/support/test_skip.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (RUN_ALL_TESTS() != 0) return 1;
  return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkippedExitCode : 0;
}
