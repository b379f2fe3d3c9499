// The contact sheet of the arenas, from the shots the arena tour keeps (one per arena
// after the start of a game, from the default camera): all side by side in
// arena-shots/arenas/contact-sheet.png; each arena unlike every other in its palette
// and in its structure, and unlike the same frame of an empty level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ArenaShots.h"
#include "game/ArenaTable.h"

namespace gfx = platform::gfx;

namespace {

// A picture's mean colour and palette where the arena shows (where it differs from the
// empty level), and its brightness on a coarse grid with the mean taken out and the
// spread scaled to 1: what stands where, whatever the light. The palette is the share
// of those pixels in each of 4 x 4 x 4 colour boxes: two arenas can share a mean colour
// (sand and sea against ice and lava) and still look nothing alike.
struct Look {
    double mean[3] = {};
    std::vector<double> palette;
    std::vector<double> grid;
};

constexpr int kGridX = 32, kGridY = 24, kLevels = 4;

int PaletteBox(const uint8_t* bgra)
{
    return ((bgra[2] * kLevels / 256) * kLevels + bgra[1] * kLevels / 256) * kLevels + bgra[0] * kLevels / 256;
}

bool Differs(const uint8_t* p, const uint8_t* q)
{
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) >= 40;
}

Look Describe(const gfx::Image& image, const gfx::Image& empty)
{
    Look look;
    look.grid.assign(kGridX * kGridY, 0.0);
    look.palette.assign(kLevels * kLevels * kLevels, 0.0);
    std::vector<int> counts(look.grid.size(), 0);
    double shown = 0.0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            if (Differs(p, empty.Pixel(x, y))) {
                for (int c = 0; c < 3; ++c)
                    look.mean[c] += p[2 - c];
                look.palette[PaletteBox(p)] += 1.0;
                shown += 1.0;
            }
            const std::size_t cell = (y * kGridY / image.height) * kGridX + x * kGridX / image.width;
            look.grid[cell] += 0.3 * p[2] + 0.59 * p[1] + 0.11 * p[0];
            ++counts[cell];
        }
    }
    for (double& m : look.mean)
        m /= std::max(shown, 1.0);
    for (double& share : look.palette)
        share /= std::max(shown, 1.0);
    double sum = 0.0, squares = 0.0;
    for (std::size_t i = 0; i < look.grid.size(); ++i) {
        look.grid[i] /= std::max(1, counts[i]);
        sum += look.grid[i];
    }
    const double mean = sum / look.grid.size();
    for (double& g : look.grid) {
        g -= mean;
        squares += g * g;
    }
    const double spread = std::sqrt(squares / look.grid.size());
    for (double& g : look.grid)
        g /= std::max(spread, 1.0);
    return look;
}

// The share of shown pixels that would have to change colour box to turn one palette
// into the other: 0 for the same palette, 1 for palettes with nothing in common.
double ColourDistance(const Look& a, const Look& b)
{
    double d = 0.0;
    for (std::size_t i = 0; i < a.palette.size(); ++i)
        d += std::fabs(a.palette[i] - b.palette[i]);
    return d / 2.0;
}

// The mean difference of the normalised grids: 0 for the same layout of light and dark.
double StructureDistance(const Look& a, const Look& b)
{
    double d = 0.0;
    for (std::size_t i = 0; i < a.grid.size(); ++i)
        d += std::fabs(a.grid[i] - b.grid[i]);
    return d / a.grid.size();
}

// The share of pixels whose colour changed by more than a trace.
double ChangedShare(const gfx::Image& a, const gfx::Image& b)
{
    int64_t changed = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            changed += Differs(a.Pixel(x, y), b.Pixel(x, y)) ? 1 : 0;
    return static_cast<double>(changed) / (static_cast<double>(a.width) * a.height);
}

// Five shots a row at a quarter of their size, with a dark gap between.
gfx::Image ContactSheet(const std::vector<gfx::Image>& shots)
{
    const uint32_t w = shots[0].width / 4, h = shots[0].height / 4, gap = 4, columns = 5;
    const uint32_t rows = static_cast<uint32_t>((shots.size() + columns - 1) / columns);
    gfx::Image sheet;
    sheet.width = columns * (w + gap) + gap;
    sheet.height = rows * (h + gap) + gap;
    sheet.bgra.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 24);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const uint32_t left = gap + static_cast<uint32_t>(i % columns) * (w + gap);
        const uint32_t top = gap + static_cast<uint32_t>(i / columns) * (h + gap);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = shots[i].Pixel(std::min(x * 4, shots[i].width - 1), std::min(y * 4, shots[i].height - 1));
                std::copy(p, p + 4, &sheet.bgra[(static_cast<std::size_t>(top + y) * sheet.width + left + x) * 4]);
            }
        }
    }
    return sheet;
}

} // namespace

TEST(ArenaContactSheetTest, EveryArenaLooksItsOwnAndUnlikeAnEmptyLevel)
{
    std::vector<std::string> levels;
    std::vector<gfx::Image> shots;
    std::vector<Look> looks;
    for (int32_t i = 0; i < kArenaCount; ++i) {
        const std::string level = GetArena(i)->levelName;
        gfx::Image shot = ArenaShots::Load(ArenaShots::PathOf(level));
        ASSERT_GT(shot.width, 0u) << ArenaShots::PathOf(level) << " is missing: the arena tour leaves it";
        const gfx::Image empty = ArenaShots::Load(ArenaShots::PathOf(level + "-empty"));
        ASSERT_EQ(empty.width, shot.width) << level;
        ASSERT_EQ(empty.height, shot.height) << level;
        // The scenery fills much of the view round the board.
        const double share = ChangedShare(shot, empty);
        const Look look = Describe(shot, empty);
        std::printf("%-9s mean colour %5.1f %5.1f %5.1f, %4.1f%% unlike the empty level\n", level.c_str(),
                    look.mean[0], look.mean[1], look.mean[2], share * 100);
        EXPECT_GT(share, 0.2) << level;
        if (!shots.empty()) {
            ASSERT_EQ(shot.width, shots[0].width) << level;
            ASSERT_EQ(shot.height, shots[0].height) << level;
        }
        levels.push_back(level);
        looks.push_back(look);
        shots.push_back(std::move(shot));
    }
    EXPECT_TRUE(SaveScreenshot(ContactSheet(shots), ArenaShots::PathOf("contact-sheet")));

    double closestColour = 1e9, closestStructure = 1e9;
    for (std::size_t a = 0; a < looks.size(); ++a) {
        for (std::size_t b = a + 1; b < looks.size(); ++b) {
            const double colour = ColourDistance(looks[a], looks[b]);
            const double structure = StructureDistance(looks[a], looks[b]);
            closestColour = std::min(closestColour, colour);
            closestStructure = std::min(closestStructure, structure);
            EXPECT_GT(colour, 0.25) << levels[a] << " and " << levels[b] << " share their colours";
            EXPECT_GT(structure, 0.12) << levels[a] << " and " << levels[b] << " share their layout";
        }
    }
    std::printf("closest pair: colour %.3f, structure %.3f\n", closestColour, closestStructure);
}
