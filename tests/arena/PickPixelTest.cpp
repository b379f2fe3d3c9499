// Picks where a player clicks: on the drawn pixels of a pawn that a bigger figure in front
// partly hides, while the figures idle, at the default camera and from the other side.
// The pawn's pixels are the ones that change when it alone is left out of the frame.
#include "ArenaGameFixture.h"
#include "game/DragTool.h"
#include "game/GameApplication.h"
#include "chess/ChessPosition.h"

namespace {

class PickPixelTest : public ArenaGameFixture {
protected:
    // The pixels of the frame that the figure covers, as drawn now: those that change
    // when it alone is left out, twice over (anything else that moves is not it).
    std::vector<std::pair<int32_t, int32_t>> PixelsOf(CMyrrowenFigure* figure)
    {
        auto changed = [&] {
            Scene().RenderFrame();
            const gfx::Image with = Shot();
            figure->SetRenderable(false);
            Scene().RenderFrame();
            const gfx::Image without = Shot();
            figure->SetRenderable(true);
            std::vector<uint8_t> mask(with.width * with.height, 0);
            for (uint32_t y = 0; y < with.height; ++y) {
                for (uint32_t x = 0; x < with.width; ++x) {
                    const uint8_t* a = with.Pixel(x, y);
                    const uint8_t* b = without.Pixel(x, y);
                    mask[y * with.width + x] =
                        std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24 ? 1 : 0;
                }
            }
            return std::make_pair(mask, with.width);
        };
        const auto [first, width] = changed();
        const auto [second, ignored] = changed();
        std::vector<std::pair<int32_t, int32_t>> pixels;
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (first[i] && second[i])
                pixels.emplace_back(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width));
        }
        return pixels;
    }

    // Every pixel of the pawn picks its square, and the figure in front still shows.
    void ExpectPawnPicked(CMyrrowenBoard* board, const char* pawnSquare, const char* frontSquare,
                          const std::string& shotName)
    {
        SCOPED_TRACE(std::string(pawnSquare) + " behind " + frontSquare);
        CMyrrowenFigure* pawn = board->FindFigureAtSquareName(pawnSquare);
        CMyrrowenFigure* front = board->FindFigureAtSquareName(frontSquare);
        ASSERT_NE(pawn, nullptr);
        ASSERT_NE(front, nullptr);
        const auto pawnPixels = PixelsOf(pawn);
        const auto frontPixels = PixelsOf(front);
        Save(Shot(), shotName);
        ASSERT_GT(pawnPixels.size(), 20u) << "the pawn shows";
        ASSERT_GT(frontPixels.size(), pawnPixels.size()) << "the figure in front is the bigger";
        int wrong = 0;
        std::string where;
        for (const auto& [x, y] : pawnPixels) {
            int32_t file = -1, rank = -1;
            const bool picked = PickBoardSquare(&Scene(), x, y, file, rank, board);
            if (!picked || file != pawn->GetFile() || rank != pawn->GetRank()) {
                ++wrong;
                if (where.size() < 200)
                    where += " (" + std::to_string(x) + "," + std::to_string(y) + ")->" + std::to_string(file) + "," +
                             std::to_string(rank);
            }
        }
        std::printf("[ pick     ] %s: %d of %zu pixels name another square\n", pawnSquare, wrong, pawnPixels.size());
        // The outline's edge pixels blend the pawn with what is behind it: a few of them
        // may name the square behind.
        EXPECT_LE(wrong * 20, static_cast<int>(pawnPixels.size())) << wrong << " of " << pawnPixels.size() << where;
    }
};

} // namespace

TEST_F(PickPixelTest, AClickOnTheDrawnPixelsOfAPartlyHiddenPawnPicksThePawn)
{
    // Each side's knight stands in front of its own pawn, seen from the other side: the
    // knight on f6 before the pawn on f7 from white's side, the knight on f3 before the
    // pawn on f2 from dark's.
    QuickStartOptions options;
    options.darkComputer = false;
    std::string error;
    ASSERT_TRUE(SplitMoveList("c2c4 g8f6 g1f3 b8c6", options.moves, error));
    // No blowing dust or flying papers: only the figures change between two draws.
    Scene().GetScriptHost()->SetLuaNumber("SPECIALFX", 0.0f);
    CQuickStart* quick = Start(options);
    CMyrrowenBoard* board = nullptr;
    for (int frame = 0; frame < 3000; ++frame) {
        m_frame->FrameTick();
        board = quick->GetBoard();
        if (board && g_chessPosition.History().Count() >= 4 && !FiguresMoving(board))
            break;
    }
    ASSERT_NE(board, nullptr) << Log();
    ASSERT_EQ(g_chessPosition.History().Count(), 4u) << Log();
    // Idling, as the figures do between moves, a few seconds in.
    for (int frame = 0; frame < 10; ++frame)
        m_frame->FrameTick();
    ASSERT_FALSE(FiguresMoving(board));
    ExpectPawnPicked(board, "f7", "f6", "pick-white-side");

    // From dark's side: the camera turned half round.
    CMyrrowenApplication* application = GetGameApplication(&Scene());
    CMyrrowenDragTool* drag = application->GetDragTool();
    ASSERT_NE(drag, nullptr);
    drag->SetPosition(drag->X() + static_cast<int32_t>(3.14159265f / 0.0025f), drag->Y());
    for (int frame = 0; frame < 60; ++frame)
        m_frame->FrameTick();
    ExpectPawnPicked(board, "f2", "f3", "pick-dark-side");
}
