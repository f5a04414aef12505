#pragma once
// Optimal packer for the packed stream format: of all token sequences that reproduce the input,
// one with the fewest stream bits (control bits plus 8 per data byte, end marker included). The
// stream's size counts its last control word whole, so a sequence of more bits may still fill
// fewer bytes, by less than one word: when the greedy stream is shorter, it is returned instead,
// so the result is never longer than EncodePacked's. The bits left in the last control word
// after the end marker are one 1 bit followed by 0 bits, as the greedy packer leaves them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/packer/packed_encoder.h"

std::vector<std::uint8_t> EncodePackedBest(const std::uint8_t* data, std::size_t size,
                                           const EncodeProgress& progress = {});
