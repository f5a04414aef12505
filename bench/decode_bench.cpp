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

#include "bench/bench_corpora.h"
#include "bench/bench_timer.h"
#include "package/packed_decoder.h"
#include "tools/packer/optimal_encoder.h"
#include "tools/packer/packed_encoder.h"

namespace {

constexpr double kMinSeconds = 0.3;  // each batch: repeat until at least this long
constexpr int kBatches = 3;          // the best batch counts
constexpr double kMega = 1e6;

// The fastest of kBatches mean seconds per run.
double Time(const std::function<void()>& work) {
  return BestSecondsPerRun(work, kBatches, kMinSeconds);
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
