#pragma once
// The DLLs that a PE32 image's import directory names, in the directory's order: the DLLs the
// loader maps before the image's own code runs.
#include <string>
#include <vector>

#include "tools/pe/pe_image.h"

constexpr std::uint32_t kImportDirectory = 1;  // data directory index

// False when the directory or a name lies outside the sections' raw data or a name has no
// terminating NUL there. An image without an import directory names none.
bool ReadImportedDllNames(const Bytes& image, const PeImage& pe, std::vector<std::string>* names);
