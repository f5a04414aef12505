// DecodePacked alone, on the streams of both packers, beside memcpy: for builds where the other
// codecs are not at hand (the 32-bit Windows build, run under Wine by scripts/bench-i686).
// Prints figures only; it judges nothing.
//
//   decode_bench [MB per synthetic corpus] [NAME=FILE]...     (default 4 MB)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "bench/bench_corpora.h"
#include "package/packed_decoder.h"
#include "tools/packer/optimal_encoder.h"
#include "tools/packer/packed_encoder.h"

namespace {

constexpr double kMinSeconds = 0.3;  // each batch: repeat until at least this long
constexpr int kBatches = 3;          // the best batch counts
constexpr double kMega = 1e6;

// CPU time of this thread.
double ThreadSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const std::uint64_t ticks = std::uint64_t{user.dwHighDateTime} << 32 | user.dwLowDateTime;
  return static_cast<double>(ticks) * 1e-7;  // 100 ns ticks
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

// The fastest of kBatches mean seconds per run.
double Time(const std::function<void()>& work) {
  work();
  double best = 1e30;
  for (int batch = 0; batch < kBatches; ++batch) {
    int runs = 0;
    const double start = ThreadSeconds();
    double elapsed = 0;
    do {
      work();
      ++runs;
      elapsed = ThreadSeconds() - start;
    } while (elapsed < kMinSeconds);
    best = std::min(best, elapsed / runs);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Corpus> corpora;
  if (!CorporaFromArguments(argc, argv, &corpora)) return 2;

  std::printf("DecodePacked, MB/s of output (CPU time of the thread, best of %d batches), "
              "%zu-bit build\n\n", kBatches, sizeof(void*) * 8);
  std::printf("%-16s %9s | %8s %8s %8s\n", "corpus", "bytes", "greedy", "best", "memcpy");
  std::printf("%s\n", std::string(58, '-').c_str());
  for (const Corpus& corpus : corpora) {
    const Bytes& data = corpus.data;
    const double mb = static_cast<double>(data.size()) / kMega;
    const Bytes greedy = EncodePacked(data.data(), data.size());
    const Bytes best = EncodePackedBest(data.data(), data.size());
    Bytes output(data.size());
    bool right = true;
    double rates[2];
    const Bytes* streams[2] = {&greedy, &best};
    for (int i = 0; i < 2; ++i) {
      DecodeResult result{};
      rates[i] = mb / Time([&] {
                   result = DecodePacked(output.data(), output.size(), streams[i]->data(),
                                         streams[i]->size());
                 });
      right = right && result.status == DecodeStatus::ok && output == data;
    }
    Bytes copy(data.size());
    const double memcpyRate = mb / Time([&] {
                                std::memcpy(copy.data(), data.data(), data.size());
                                asm volatile("" : : "r"(copy.data()) : "memory");
                              });
    std::printf("%-16s %9zu | %8.0f %8.0f %8.0f%s\n", corpus.name.c_str(), data.size(), rates[0],
                rates[1], memcpyRate, right ? "" : "  (round trip differs!)");
  }
  return 0;
}
