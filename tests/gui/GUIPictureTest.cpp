/*
 * Checks how a picture larger than the device's textures is cut into power-of-two tiles, and that
 * a missing or unreadable file draws nothing. The picture tests hand GUIPicture its pixels
 * directly, let Initialize build the tiles and count how often each pixel is covered. The packing
 * tests call PackPictureTiles alone and either compare its tree node by node with DirectPack, a
 * plain recursion that serves as reference, or walk the tree to prove coverage. Neighbouring tiles
 * share one row or column, so seams are covered more than once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <tuple>

#include "gui/GUIPicture.h"
#include "render/Texture.h"
#include "scene/DeviceTestSupport.h"

namespace {

class GUIPictureTest : public DeviceSceneTest {
protected:
    // A device that takes every power-of-two size up to 256 x 256.
    void SetUp() override
    {
        gfx::RecordingProfile profile = gfx::RecordingProfile::Full();
        profile.caps.maxTextureWidth = profile.caps.maxTextureHeight = 256;
        ASSERT_TRUE(MakeDevice(profile, 640, 480));
    }
    std::unique_ptr<GUIPicture> Picture(int32_t w, int32_t h)
    {
        auto picture = std::make_unique<GUIPicture>(&Scene(), "pic.jpg", gfx::Format::R5G6B5);
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        // Each pixel holds its own index below an opaque alpha; 640 x 480 = 307200 indices fit
        // easily into the 24 colour bits.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xff000000u | static_cast<uint32_t>(i);
        picture->SetPixels(std::move(pixels), w, h);
        return picture;
    }
};

TEST_F(GUIPictureTest, TilesCoverThePictureWithOnePixelOverlap)
{
    auto picture = Picture(640, 480);
    ASSERT_TRUE(picture->Initialize(device(), &Scene()));
    EXPECT_FALSE(picture->HoldsPixels());
    std::vector<int> covered(640 * 480, 0);
    for (const auto& t : picture->Tiles()) {
        EXPECT_LE(t.x1 - t.x0, 256.0f);
        EXPECT_LE(t.y1 - t.y0, 256.0f);
        ASSERT_NE(t.texture, nullptr);
        EXPECT_GT(t.u1, 0.0f);
        EXPECT_LE(t.u1, 1.0f);
        EXPECT_LE(t.v1, 1.0f);
        for (int y = static_cast<int>(t.y0); y < static_cast<int>(t.y1); ++y)
            for (int x = static_cast<int>(t.x0); x < static_cast<int>(t.x1); ++x)
                ++covered[static_cast<size_t>(y) * 640 + x];
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0);
    // Every tile that does not start at an edge shares its first row or column.
    for (const auto& t : picture->Tiles()) {
        // The next tile right of the first starts at x 255, not 256, so its corner pixel is
        // counted by both: at least 2.
        if (t.x0 > 0 || t.y0 > 0) {
            EXPECT_GE(covered[static_cast<size_t>(t.y0) * 640 + static_cast<size_t>(t.x0)], 2);
        }
    }
    EXPECT_EQ(picture->Tiles()[0].texture->GetName(), "pic.jpg#X0Y0W256H256");
}

TEST_F(GUIPictureTest, SquarePictureIsOneTile)
{
    auto picture = Picture(256, 256);
    ASSERT_TRUE(picture->Initialize(device(), &Scene()));
    ASSERT_EQ(picture->Tiles().size(), 1u);
    EXPECT_FLOAT_EQ(picture->Tiles()[0].u1, 1.0f);
    EXPECT_EQ(picture->Tiles()[0].texture->GetName(), "pic.jpg#X0Y0W256H256");
}

TEST_F(GUIPictureTest, PackingPicksTheBestScore)
{
    const std::vector<GUIPictureSize> sizes = {{16, 16}, {32, 32}, {64, 32}, {64, 64}};
    // The score is the covered area squared over the product of picture and tile area. For 64 x 32
    // that is 2048 * 2048 / (2560 * 2048) = 0.8; 64 x 64 reaches 0.625, as 24 of its rows would
    // stay unused.
    auto root = PackPictureTiles(sizes, 0, 0, 64, 40);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->tileWidth, 64);
    EXPECT_EQ(root->tileHeight, 32);
    ASSERT_EQ(root->children.size(), 1u);
    // Eight rows remain from y 32; the strip starts one row earlier to overlap, which gives y 31
    // and height 9.
    EXPECT_EQ(root->children[0]->y, 31);
    EXPECT_EQ(root->children[0]->h, 9);
    EXPECT_EQ(PackPictureTiles({}, 0, 0, 64, 40), nullptr);
}

// The packing as the recursion states it: both cuts packed in full at every step.
std::unique_ptr<GUIPictureNode> DirectPack(const std::vector<GUIPictureSize>& sizes, int32_t x, int32_t y, int32_t w,
                                           int32_t h)
{
    if (w <= 0 || h <= 0)
        return nullptr;
    double best = -1.0;
    GUIPictureSize chosen;
    for (const GUIPictureSize& s : sizes) {
        const double covered = static_cast<double>(std::min(s.w, w)) * std::min(s.h, h);
        const double score = covered * covered / (static_cast<double>(w) * h * s.w * s.h);
        // On equal scores the later size wins, so the result depends on the order of the list.
        if (score >= best) {
            best = score;
            chosen = s;
        }
    }
    auto node = std::make_unique<GUIPictureNode>();
    const int32_t cw = std::min(chosen.w, w), ch = std::min(chosen.h, h);
    *node = GUIPictureNode{x, y, cw, ch, chosen.w, chosen.h, {}};
    auto below = [&](int32_t bx, int32_t by, int32_t bw, int32_t bh) {
        // An empty rest is sorted out before the overlap is added; otherwise a height of 0 would
        // become a strip of 1 row.
        return bw * bh <= 0 ? nullptr : by > 0 ? DirectPack(sizes, bx, by - 1, bw, bh + 1) : DirectPack(sizes, bx, by, bw, bh);
    };
    auto right = [&](int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
        return rw * rh <= 0 ? nullptr : rx > 0 ? DirectPack(sizes, rx - 1, ry, rw + 1, rh) : DirectPack(sizes, rx, ry, rw, rh);
    };
    std::vector<std::unique_ptr<GUIPictureNode>> cutA, cutB;
    // A tile across the full width leaves a strip below, one of full height a strip to the right.
    // Otherwise the corner rest can go to either: for 640 x 480 and a 256 x 256 tile, before the
    // overlap, cut A gives 256 x 224 and 384 x 480, cut B 640 x 224 and 384 x 256.
    if (cw == w) {
        cutA.push_back(below(x, y + ch, w, h - ch));
    } else if (ch == h) {
        cutA.push_back(right(x + cw, y, w - cw, h));
    } else {
        cutA.push_back(below(x, y + ch, cw, h - ch));
        cutA.push_back(right(x + cw, y, w - cw, h));
        cutB.push_back(below(x, y + ch, w, h - ch));
        cutB.push_back(right(x + cw, y, w - cw, ch));
    }
    auto total = [](const std::vector<std::unique_ptr<GUIPictureNode>>& cut) {
        int64_t t = 0;
        for (const auto& n : cut)
            t += n ? n->TexelArea() : 0;
        return t;
    };
    // The cut with the larger texel total is kept and a tie goes to A; PackPictureTiles has to
    // choose alike for the trees to match.
    auto& kept = !cutB.empty() && total(cutA) < total(cutB) ? cutB : cutA;
    for (auto& n : kept)
        if (n)
            node->children.push_back(std::move(n));
    return node;
}

void ExpectSameTree(const GUIPictureNode& a, const GUIPictureNode& b)
{
    ASSERT_EQ(std::tie(a.x, a.y, a.w, a.h, a.tileWidth, a.tileHeight),
              std::tie(b.x, b.y, b.w, b.h, b.tileWidth, b.tileHeight));
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i)
        ExpectSameTree(*a.children[i], *b.children[i]);
}

std::vector<GUIPictureSize> PowerSizes(int32_t largest)
{
    std::vector<GUIPictureSize> sizes;
    for (int32_t w = 16; w <= largest; w *= 2)
        for (int32_t h = 16; h <= largest; h *= 2)
            sizes.push_back({w, h});
    // Stable, so sizes of equal area stay in order of width: 16 x 64, 32 x 32, 64 x 16. Packing
    // breaks ties by list position, so this order is part of the result.
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const GUIPictureSize& a, const GUIPictureSize& b) { return a.w * a.h < b.w * b.h; });
    return sizes;
}

TEST_F(GUIPictureTest, PackingMatchesTheDirectRecursion)
{
    const struct {
        int32_t largest, w, h;
    } cases[] = {{256, 640, 480}, {256, 300, 200}, {64, 200, 150}, {32, 97, 61}, {16, 90, 70}, {128, 17, 300}};
    for (const auto& c : cases) {
        const std::vector<GUIPictureSize> sizes = PowerSizes(c.largest);
        auto packed = PackPictureTiles(sizes, 0, 0, c.w, c.h);
        auto direct = DirectPack(sizes, 0, 0, c.w, c.h);
        ASSERT_NE(packed, nullptr);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " up to " + std::to_string(c.largest));
        ExpectSameTree(*packed, *direct);
    }
}

// Large pictures with small tiles took exponential time; they are packed at once now
// and still covered completely.
TEST_F(GUIPictureTest, LargePicturesWithSmallTilesArePacked)
{
    const struct {
        int32_t largest, w, h;
    } cases[] = {{16, 300, 300}, {256, 4000, 3000}, {16, 1024, 768}};
    for (const auto& c : cases) {
        auto root = PackPictureTiles(PowerSizes(c.largest), 0, 0, c.w, c.h);
        ASSERT_NE(root, nullptr);
        std::vector<uint8_t> covered(static_cast<size_t>(c.w) * c.h, 0);
        std::vector<const GUIPictureNode*> open = {root.get()};
        while (!open.empty()) {
            const GUIPictureNode* n = open.back();
            open.pop_back();
            for (int32_t y = n->y; y < n->y + n->h; ++y)
                for (int32_t x = n->x; x < n->x + n->w; ++x)
                    covered[static_cast<size_t>(y) * c.w + x] = 1;
            for (const auto& child : n->children)
                open.push_back(child.get());
        }
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0) << c.w << "x" << c.h;
    }
}

TEST_F(GUIPictureTest, UnreadableFileDrawsNothing)
{
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the picture is read.
    std::ofstream(dir.Path() / "bad.jpg") << "not a picture";
    GUIPicture missing(&Scene(), "missing.jpg", gfx::Format::R5G6B5);
    GUIPicture bad(&Scene(), "bad.jpg", gfx::Format::R5G6B5);
    device()->BeginScene();
    for (GUIPicture* p : {&missing, &bad}) {
        // Shown, so that an empty result comes from the failed load and not from a hidden element.
        p->Show();
        EXPECT_EQ(p->Draw(device(), &Scene(), nullptr), 0);
        EXPECT_TRUE(p->Tiles().empty());
    }
    EXPECT_TRUE(log().Draws().empty());
}

} // namespace
