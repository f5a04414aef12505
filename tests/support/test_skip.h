#pragma once
// Skipped tests. A test program whose tests passed but skipped some exits with kSkippedExitCode
// (tests/support/test_main.cpp), which ctest reports as skipped (SKIP_RETURN_CODE).
//
// Some cases need what only root can prepare (the small tmpfs behind drive S:, mounted by
// scripts/test-drives). They skip where it is missing, except in a run that must check them:
// with QW_ROOT_CASES_REQUIRED=1 in the environment (scripts/test sets it for CI=true as root)
// the same place fails the test instead.
#include <gtest/gtest.h>

constexpr int kSkippedExitCode = 77;

// Whether this run must check the cases that need root.
bool RootCasesRequired();

// Use as GTEST_SKIP(): SKIP_NEEDING_ROOT() << "why";
#define SKIP_NEEDING_ROOT()                                                                     \
  return GTEST_MESSAGE_(                                                                        \
      RootCasesRequired() ? "Failed: this run must check the cases that need root" : "Skipped", \
      RootCasesRequired() ? ::testing::TestPartResult::kFatalFailure                            \
                          : ::testing::TestPartResult::kSkip)
