#pragma once
// A standard icon file (.ico) and the program's icon resources made from it: one RT_ICON
// resource (type 3) per image, and the icon group (RT_GROUP_ICON, type 14) that lists them,
// which Explorer shows as the program's icon.
//
// The file: a 6-byte header (0, type 1, image count), then one 16-byte entry per image (width,
// height, colour count, reserved, planes, bits per pixel, size in bytes, file offset), then the
// images (a bitmap header or a PNG). The group resource is the same header followed by 14-byte
// entries: the first 12 bytes of the file's entry and the 16-bit id of the image's resource.
#include <cstdint>
#include <string>

#include "tools/pe/pe_bytes.h"
#include "tools/pe/resource_tree.h"

struct IconImage {
  Bytes entry;  // the first 12 bytes of the file's directory entry
  Bytes data;   // the image
};

// The images of an icon file; false with a one-line reason when it is none.
bool ParseIconFile(const Bytes& file, std::vector<IconImage>* images, std::string* reason);

// Replaces every icon and icon group of the tree by the images, as icons 1..n and group 1, all
// in language.
void SetProgramIcon(ResourceNode* root, const std::vector<IconImage>& images,
                    std::uint16_t language);
