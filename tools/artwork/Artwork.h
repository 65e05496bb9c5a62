// Editor artwork: draws the 16 images of the editor (rack panel, control strips,
// lamps, menus, title bars and keyboard) with Cairo and writes them as 32-bit
// RGBA PNG files named "<id>.png". Build-time code only; the plug-in embeds the
// files as "PNG" resources and never links this.
#pragma once

#include <string>
#include <vector>

namespace artwork {

// One image resource: its id, pixel size and the number of frames stacked
// vertically in it (1 for single pictures; 272 is 8 cells side by side and
// counts as one picture here); doubleSize: the same picture is also drawn at
// twice the size, as resource id + kDoubleSizeIds (width and height twice
// these), for editors shown larger than 100 %.
struct ImageInfo {
    int id;
    int width;
    int height;
    int frames;
    bool doubleSize = false;
};

// Added to an image's id for its double-size version (the editor's
// kDoubleSizeResources).
constexpr int kDoubleSizeIds = 2000;

// The image set in resource-id order.
const std::vector<ImageInfo>& imageTable();

// Build thread (tool main or a test). Writes every image of imageTable() into
// the existing directory dir, and the double-size versions. Returns false and fills *error (if given) when a
// file cannot be written.
bool writeAllImages(const std::string& dir, std::string* error);

// Build thread. Composes a picture of the whole editor from the images in
// imageDir (as written by writeAllImages): the rack with every module type,
// sprites blended at their control areas with sample values, a few held keys,
// lamps, cables, an open menu and a dragged title. For looking at the artwork;
// the plug-in does its own drawing.
bool writePreview(const std::string& imageDir, const std::string& file, std::string* error);

}  // namespace artwork
