#pragma once
// Flat-shaded pictures of built figures for a person to check them: one row per figure,
// one column per pose and view, drawn by a small software rasteriser from the posed
// vertex animations, so what they show is what the files hold.
#include <string>
#include <vector>

#include "FigureModel.h"

namespace modelgen {

struct PreviewView {
    const char* anim;  // animation name; a figure without it shows its rest pose
    float at;          // share of the animation's frames, 0..1
    float yaw, pitch;  // where the eye sits, degrees: yaw 0 in front (+z), 90 at the right (+x)
};

// The columns of a preview: rest from the front, the side and above, then the idle,
// walk, attack, hit and death animations along their frames.
const std::vector<PreviewView>& PreviewColumns();

// Draws every figure in a row of cells cellHeight pixels high (one world unit is
// cellHeight / 160 pixels, the same for every figure) and the 100-unit square it stands
// on; back faces are not drawn, so a face turned inside out shows as a hole.
// views picks PreviewColumns entries by index (all when empty). With lineup the figures
// stand side by side, one row per view, instead of one row per figure.
Image RenderPreview(const std::vector<const FigureOutput*>& figures, int cellHeight,
                    const std::vector<int>& views = {}, bool lineup = false);

// Writes a PNG; false when it cannot be written.
bool WritePng(const std::string& path, const Image& image);

// Reads a picture (TGA, PNG, ...) as red, green, blue; false when it cannot be read.
bool ReadImage(const std::string& path, Image& image);

// Pictures side by side, across to a row, in cells as large as the largest; the rest of
// a cell stays dark.
Image TileImages(const std::vector<Image>& images, int across);

} // namespace modelgen
