// DecodePacked and both packers on the benchmark corpora, beside general-purpose codecs measured
// in the same run: memcpy, zlib's inflate, libdeflate's and LZ4's decompressors for decoding;
// zlib level 9, libdeflate level 12 and LZ4HC (level 12) for compressed sizes and packing speed.
// Prints figures only; it judges nothing.
//
//   codec_bench [MB per synthetic corpus] [NAME=FILE]...     (default 4 MB)
#include <libdeflate.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>


#include "bench/bench_corpora.h"
#include "bench/bench_timer.h"
#include "package/packed_decoder.h"
#include "tools/packer/optimal_encoder.h"
#include "tools/packer/packed_encoder.h"

namespace {

// BestSecondsPerRun is called with one batch, so each figure is the mean of a single timed stretch
// after one warm-up run, not the best of several.
constexpr double kMinSeconds = 0.3;  // each figure: repeat until at least this long
constexpr double kMega = 1e6;        // MB/s counts 10^6 bytes

// Runs `work` until kMinSeconds of CPU time of this thread have passed (once after a warm-up);
// the mean seconds per run.
double Time(const std::function<void()>& work) {
  return BestSecondsPerRun(work, 1, kMinSeconds);
}

// The same by the wall clock, for packers (the optimal one runs its finder on a thread of its own).
double WallTime(const std::function<void()>& work) {
  return BestSecondsPerRun(work, 1, kMinSeconds, WallSeconds);
}

// The same by CPU time of the whole process: all the work, whatever thread did it.
double ProcessTime(const std::function<void()>& work) {
  return BestSecondsPerRun(work, 1, kMinSeconds, ProcessSeconds);
}

// Holds one corpus's figures. Rates are megabytes (10^6 bytes) of the uncompressed corpus per
// second, and sizes are bytes of each compressed stream.
struct Row {
  std::string name;
  std::size_t size;
  // decode MB/s
  double packed, libdeflate, zlib, lz4, memcpyRate;
  // compressed sizes
  std::size_t greedy, best, zlib9, deflate12, lz4hc;
  // packing MB/s
  double greedyRate, bestRate, zlib9Rate, deflate12Rate, lz4hcRate;  // wall clock
  // Divided by the CPU time of the process: when more than one thread works at once, CPU time
  // exceeds wall time and this rate falls below bestRate.
  double bestCpuRate;  // CPU time of every thread
  // True only when every decoder that was checked reproduced the corpus; the memcpy copy is not
  // compared.
  bool allRoundTrip;
};

Row Measure(const Corpus& corpus) {
  const Bytes& data = corpus.data;
  // A 4 MB synthetic corpus gives mb = 4.0, so a run of 0.01 s reads as 400 MB/s.
  const double mb = static_cast<double>(data.size()) / kMega;
  Row row{};
  row.name = corpus.name;
  row.size = data.size();
  bool right = true;

  Bytes greedy;
  Bytes best;
  // The packers run first. Their outputs from the last timed run, greedy and best (the latter from
  // ProcessTime), are the streams that are decoded and sized below.
  row.greedyRate = mb / WallTime([&] { greedy = EncodePacked(data.data(), data.size()); });
  row.bestRate = mb / WallTime([&] { best = EncodePackedBest(data.data(), data.size()); });
  row.bestCpuRate = mb / ProcessTime([&] { best = EncodePackedBest(data.data(), data.size()); });

  // compressBound gives zlibbed room for any input. zlibSize is reset before each run because
  // compress2 overwrites it with the stream's length; the last run's length trims zlibbed
  // afterwards.
  uLongf zlibSize = compressBound(static_cast<uLong>(data.size()));
  Bytes zlibbed(zlibSize);
  row.zlib9Rate = mb / WallTime([&] {
                    zlibSize = compressBound(static_cast<uLong>(data.size()));
                    compress2(zlibbed.data(), &zlibSize, data.data(),
                              static_cast<uLong>(data.size()), 9);
                  });
  zlibbed.resize(zlibSize);

  // The compressor is allocated once and reused across timed runs. deflatedSize keeps the last
  // run's length, which would be 0 if the stream had not fit.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
  Bytes deflated(libdeflate_deflate_compress_bound(compressor, data.size()));
  std::size_t deflatedSize = 0;
  row.deflate12Rate = mb / WallTime([&] {
                        deflatedSize = libdeflate_deflate_compress(
                            compressor, data.data(), data.size(), deflated.data(), deflated.size());
                      });
  deflated.resize(deflatedSize);
  libdeflate_free_compressor(compressor);

  Bytes lz4ed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(data.size()))));
  int lz4Size = 0;
  row.lz4hcRate = mb / WallTime([&] {
                    lz4Size = LZ4_compress_HC(reinterpret_cast<const char*>(data.data()),
                                              reinterpret_cast<char*>(lz4ed.data()),
                                              static_cast<int>(data.size()),
                                              static_cast<int>(lz4ed.size()), LZ4HC_CLEVEL_MAX);
                  });
  lz4ed.resize(static_cast<std::size_t>(lz4Size));

  // One buffer of the corpus size serves every decoder. It is zeroed before each check, so a
  // decoder that writes nothing cannot pass on an earlier decoder's bytes.
  Bytes output(data.size());
  DecodeResult result{};
  // Only the greedy stream is timed; the best stream is decoded once below, only to check its
  // round trip.
  row.packed = mb / Time([&] {
                 result = DecodePacked(output.data(), output.size(), greedy.data(), greedy.size());
               });
  // result holds the status of the last timed run, and the output must match the corpus byte for
  // byte.
  right = right && result.status == DecodeStatus::ok && output == data;
  std::fill(output.begin(), output.end(), 0);
  result = DecodePacked(output.data(), output.size(), best.data(), best.size());
  right = right && result.status == DecodeStatus::ok && output == data;

  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::fill(output.begin(), output.end(), 0);
  // The decoders in this block and the next two are checked only by comparing the last run's
  // output with the corpus after timing.
  row.libdeflate = mb / Time([&] {
                     libdeflate_deflate_decompress(decompressor, deflated.data(), deflated.size(),
                                                   output.data(), output.size(), nullptr);
                   });
  libdeflate_free_decompressor(decompressor);
  right = right && output == data;

  std::fill(output.begin(), output.end(), 0);
  row.zlib = mb / Time([&] {
               uLongf length = static_cast<uLongf>(output.size());
               uncompress(output.data(), &length, zlibbed.data(),
                          static_cast<uLong>(zlibbed.size()));
             });
  right = right && output == data;

  std::fill(output.begin(), output.end(), 0);
  // lz4Size is the compressed length from the last LZ4HC run, the same as lz4ed.size() after the
  // resize.
  row.lz4 = mb / Time([&] {
              LZ4_decompress_safe(reinterpret_cast<const char*>(lz4ed.data()),
                                  reinterpret_cast<char*>(output.data()), lz4Size,
                                  static_cast<int>(output.size()));
            });
  right = right && output == data;

  row.memcpyRate = mb / Time([&] {
                     std::memcpy(output.data(), data.data(), data.size());
                     // The empty asm takes the output address and clobbers memory, so the compiler
                     // must assume the copied bytes are read and cannot drop the memcpy.
                     asm volatile("" : : "r"(output.data()) : "memory");
                   });

  row.greedy = greedy.size();
  row.best = best.size();
  row.zlib9 = zlibbed.size();
  row.deflate12 = deflated.size();
  row.lz4hc = lz4ed.size();
  row.allRoundTrip = right;
  return row;
}

// Returns the percent of whole; an empty corpus, possible from an empty file, gives 0 instead of
// dividing by zero.
double Share(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Corpus> corpora;
  if (!CorporaFromArguments(argc, argv, &corpora)) return 2;

  std::vector<Row> rows;
  // Every corpus is measured before any table prints, so the three tables follow one another with
  // nothing between them.
  for (const Corpus& corpus : corpora) rows.push_back(Measure(corpus));

  std::printf("Decoding, MB/s of output (MB = 10^6 bytes; CPU time of the benchmark thread). "
              "packed: DecodePacked on the greedy stream; deflate: libdeflate (raw deflate); "
              "zlib: inflate; lz4: LZ4_decompress_safe on LZ4HC streams\n\n");
  std::printf("%-16s %9s | %8s %8s %8s %8s %8s | %8s %8s %8s\n", "corpus", "bytes", "packed",
              "deflate", "zlib", "lz4", "memcpy", "/deflate", "/zlib", "/lz4");
  std::printf("%s\n", std::string(113, '-').c_str());
  for (const Row& r : rows) {
    // A ratio above 1x means DecodePacked produced output faster than that decoder; the note marks
    // a row where any checked round trip failed.
    std::printf("%-16s %9zu | %8.0f %8.0f %8.0f %8.0f %8.0f | %7.2fx %7.2fx %7.2fx%s\n",
                r.name.c_str(), r.size, r.packed, r.libdeflate, r.zlib, r.lz4, r.memcpyRate,
                r.packed / r.libdeflate, r.packed / r.zlib, r.packed / r.lz4,
                r.allRoundTrip ? "" : "  (a round trip differs!)");
  }

  std::printf("\nCompressed size, %% of the input (smaller is better): greedy and best are the "
              "packed format's two packers; z-9: zlib level 9; d-12: libdeflate level 12; lz4hc: "
              "LZ4HC level 12. best/greedy and best/d-12: size ratios\n\n");
  std::printf("%-16s | %7s %7s %7s %7s %7s | %8s %8s\n", "corpus", "greedy", "best", "z-9",
              "d-12", "lz4hc", "b/greedy", "b/d-12");
  std::printf("%s\n", std::string(86, '-').c_str());
  for (const Row& r : rows) {
    // A b/greedy below 1 means the optimal packer's stream is smaller than the greedy one; b/d-12
    // compares it with libdeflate level 12 in the same way.
    std::printf("%-16s | %6.2f%% %6.2f%% %6.2f%% %6.2f%% %6.2f%% | %7.3fx %7.3fx\n",
                r.name.c_str(), Share(r.greedy, r.size), Share(r.best, r.size),
                Share(r.zlib9, r.size), Share(r.deflate12, r.size), Share(r.lz4hc, r.size),
                static_cast<double>(r.best) / static_cast<double>(r.greedy),
                static_cast<double>(r.best) / static_cast<double>(r.deflate12));
  }

  std::printf("\nPacking, MB/s of input by the wall clock: best/z-9 is the optimal packer's speed "
              "against zlib level 9's. The optimal packer runs its match finder on a second "
              "thread: best cpu counts the CPU time of both threads, and cpu/z-9 compares it\n\n");
  std::printf("%-16s | %8s %8s %8s %8s %8s %8s | %8s %8s\n", "corpus", "greedy", "best",
              "best cpu", "z-9", "d-12", "lz4hc", "best/z-9", "cpu/z-9");
  std::printf("%s\n", std::string(98, '-').c_str());
  for (const Row& r : rows) {
    // A best/z-9 or cpu/z-9 above 1 means the optimal packer outpaced zlib level 9, by wall clock
    // or by process CPU time.
    std::printf("%-16s | %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f | %7.2fx %7.2fx\n", r.name.c_str(),
                r.greedyRate, r.bestRate, r.bestCpuRate, r.zlib9Rate, r.deflate12Rate,
                r.lz4hcRate, r.bestRate / r.zlib9Rate, r.bestCpuRate / r.zlib9Rate);
  }
  return 0;
}
