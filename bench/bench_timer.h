#pragma once
// CPU time of the benchmark thread: the machine may be shared, and time spent waiting for a core
// is not the code's. Work that runs threads of its own is timed by the wall clock, beside the CPU
// time of the whole process.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#ifdef _WIN32
// Seconds of user time in a FILETIME of 100 ns ticks.
inline double UserSeconds(const FILETIME& user) {
  const std::uint64_t ticks = std::uint64_t{user.dwHighDateTime} << 32 | user.dwLowDateTime;
  return static_cast<double>(ticks) * 1e-7;
}

// CPU seconds this thread has run.
inline double ThreadSeconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  return UserSeconds(user);
}

// CPU seconds all threads of this process have run.
inline double ProcessSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return UserSeconds(user);
}
#else
// Seconds on a clock of clock_gettime.
inline double ClockSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds this thread has run.
inline double ThreadSeconds() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// CPU seconds all threads of this process have run.
inline double ProcessSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
#endif

// Seconds of the wall clock.
inline double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs work once to warm up, then in batches, each repeated until minSeconds have passed on
// `clock`; the mean seconds per run of the fastest batch.
inline double BestSecondsPerRun(const std::function<void()>& work, int batches, double minSeconds,
                                double (*clock)() = ThreadSeconds) {
  work();
  double best = 1e30;
  for (int batch = 0; batch < batches; ++batch) {
    int runs = 0;
    const double start = clock();
    double elapsed = 0;
    do {
      work();
      ++runs;
      elapsed = clock() - start;
    } while (elapsed < minSeconds);
    best = std::min(best, elapsed / runs);
  }
  return best;
}
