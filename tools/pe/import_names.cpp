#include "tools/pe/import_names.h"

namespace {

constexpr std::uint32_t kImportDescriptorSize = 20;
constexpr std::uint32_t kDescriptorNameField = 12;  // RVA of the DLL's name

// The NUL-terminated text at rva, within the raw data of the section that holds it.
bool ReadNameAt(const Bytes& image, const PeImage& pe, std::uint32_t rva, std::string* name) {
  const PeSection* section = SectionOfRva(pe, rva);
  std::uint32_t offset = 0;
  if (!section || !RvaToFileOffset(pe, rva, 1, &offset)) return false;
  const std::uint64_t end = std::uint64_t{section->pointerToRawData} + section->sizeOfRawData;
  for (std::uint64_t at = offset; at < end && at < image.size(); ++at) {
    if (image[at] == 0) {
      name->assign(image.begin() + offset, image.begin() + static_cast<std::ptrdiff_t>(at));
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadImportedDllNames(const Bytes& image, const PeImage& pe, std::vector<std::string>* names) {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
  names->clear();
  if (!ReadDirectory(image, pe, kImportDirectory, &rva, &size) || rva == 0) return true;
  // The descriptors end at one whose name is zero (the all-zero descriptor).
  for (std::uint32_t at = rva;; at += kImportDescriptorSize) {
    std::uint32_t offset = 0;
    std::uint32_t nameRva = 0;
    if (!RvaToFileOffset(pe, at, kImportDescriptorSize, &offset) ||
        !Read32(image, offset + kDescriptorNameField, &nameRva)) {
      return false;
    }
    if (nameRva == 0) return true;
    std::string name;
    if (!ReadNameAt(image, pe, nameRva, &name)) return false;
    names->push_back(name);
  }
}
