// Both packers then DecodePacked give the input back, and the decoder reads the whole stream;
// the optimal packer's stream is never longer than the greedy one's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "package/packed_decoder.h"
#include "tools/packer/packed_encoder.h"

namespace {

void CheckRoundTrip(const std::vector<std::uint8_t>& stream, const std::uint8_t* data,
                    std::size_t size) {
  std::vector<std::uint8_t> output(size);
  const DecodeResult r = DecodePacked(output.data(), size, stream.data(), stream.size());
  if (r.status != DecodeStatus::ok || r.consumed != stream.size() || r.produced != size)
    std::abort();
  if (size != 0 && std::memcmp(output.data(), data, size) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> greedy = EncodePackedWith(Packer::greedy, data, size);
  const std::vector<std::uint8_t> best = EncodePackedWith(Packer::best, data, size);
  CheckRoundTrip(greedy, data, size);
  CheckRoundTrip(best, data, size);
  if (best.size() > greedy.size()) std::abort();
  return 0;
}
