/*
 * Runs the game's status window on a test scene and checks its two clocks and its move list. The
 * list is rebuilt from the global chess position, so tests play moves there, refresh the window
 * and read the row labels back. The clocks are driven through AdvanceClocks with fixed time steps
 * and depend on the linked board: its mode, its side to move and, in a network game, which peer
 * this is. Lines meant for the other peer go into a vector instead of a connection. The global
 * position is reset before and after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chess/ChessPosition.h"
#include "game/ChessBoard.h"
#include "game/GameStatusWindow.h"
#include "game/GameWindowTestSupport.h"
#include "game/MyrrowenPanel.h"
#include "gui/GUILabel.h"

namespace {

class GameStatusWindowTest : public GameWindowTest {
protected:
    void SetUp() override
    {
        // The base comes first, as the window is built on its scene.
        GameWindowTest::SetUp();
        status = new CMyrrowenGameStatus(&Scene());
        Scene().GetGUIManager()->AddWindow(status);
        g_chessPosition.NewGame();
    }
    void TearDown() override
    {
        // Reset here as well, since a failed ASSERT leaves a test before its own clean-up and
        // would pass its moves on to the next one.
        g_chessPosition.NewGame();
        GameWindowTest::TearDown();
    }

    // The texts of a move-list row's labels, in order.
    static std::vector<std::string> RowTexts(GUIElement* row)
    {
        std::vector<std::string> texts;
        // The casts are unchecked: a row must be a window with nothing but labels in it.
        for (GUIElement* child : static_cast<GUIWindow*>(row)->Children())
            texts.push_back(static_cast<GUILabel*>(child)->GetText());
        return texts;
    }

    // A network game on this board: host or joiner, lines sent collected.
    void Network(CMyrrowenBoard& board, bool host)
    {
        board.SetGameMode(CMyrrowenBoard::kNetwork);
        // There is no peer object; the flag alone decides whose clock runs here, white's for the
        // host and dark's for the joiner.
        board.SetNetworkPeer(host, nullptr);
        status->SetNetworkSender([this](const std::string& line) { sent.push_back(line); });
        status->LinkBoard(&board);
    }
    // Frames of a quarter second (exact in binary).
    void Frames(int count)
    {
        // Four steps add up to exactly 1.0, so the tests can compare times for equality and know
        // in which frame a second is full.
        for (int i = 0; i < count; ++i)
            status->AdvanceClocks(&Scene(), 0.25f);
    }

    CMyrrowenGameStatus* status = nullptr;
    std::vector<std::string> sent;
};

} // namespace

TEST_F(GameStatusWindowTest, ClocksReadMinutesBelowAnHourAndHoursAbove)
{
    struct Case {
        float seconds;
        const char* text;
    };
    // Fractions are cut, not rounded: 59.9 gives 00:59. From an hour on a leading blank and the
    // hours are added, as in 3661 = 3600 + 60 + 1, and the blank stays with two-digit hours.
    const Case cases[] = {{0.0f, "00:00"},    {59.9f, "00:59"},    {61.0f, "01:01"},
                          {1500.0f, "25:00"}, {3599.0f, "59:59"}, {3661.0f, " 1:01:01"},
                          {36000.0f, " 10:00:00"}};
    for (const Case& c : cases)
        EXPECT_EQ(CMyrrowenGameStatus::FormatClock(c.seconds), c.text) << c.seconds;
    // Values no clock takes still give a text.
    EXPECT_EQ(CMyrrowenGameStatus::FormatClock(std::nanf("")), "00:00");
    EXPECT_EQ(CMyrrowenGameStatus::FormatClock(-5.0f), "00:00");

    // The window in the bottom left corner shows both.
    EXPECT_EQ(status->X(), 8);
    EXPECT_EQ(status->Y(), 480 - 264);
    // The label holds a placeholder until the first Update; SetClocks stores the times and Update
    // writes the texts.
    EXPECT_EQ(status->GetDarkClockLabel()->GetText(), "##:##");
    status->SetClocks(61.0f, 3661.0f);
    // Paused, so that Update shows the times just set without adding to them.
    Scene().Pause();
    status->Update(&Scene());
    EXPECT_EQ(status->GetWhiteClockLabel()->GetText(), "01:01");
    EXPECT_EQ(status->GetDarkClockLabel()->GetText(), " 1:01:01");
}

TEST_F(GameStatusWindowTest, FiveMovesMakeThreeRows)
{
    // Each text is parsed against the position left by the move before, so parsing and playing
    // have to alternate.
    for (const char* text : {"e4", "e5", "Nf3", "Nc6", "Bb5"}) {
        ChessMove move;
        ASSERT_TRUE(g_chessPosition.ParseLegalMove(text, move)) << text;
        ASSERT_TRUE(g_chessPosition.PlayMove(move)) << text;
    }
    CMyrrowenPanel* list = status->GetMoveList();
    ASSERT_NE(list, nullptr);
    for (int pass = 0; pass < 2; ++pass) { // a rebuild replaces the rows
        status->RefreshMoveList();
        ASSERT_EQ(list->Children().size(), 3u);
        EXPECT_EQ(RowTexts(list->Children()[0]), (std::vector<std::string>{"  1.", "e4", "e5"}));
        EXPECT_EQ(RowTexts(list->Children()[1]), (std::vector<std::string>{"  2.", "Nf3", "Nc6"}));
        // Five half-moves fill two rows and half of a third, which has just two labels rather than
        // an empty one for dark.
        EXPECT_EQ(RowTexts(list->Children()[2]), (std::vector<std::string>{"  3.", "Bb5"}));
    }
    g_chessPosition.NewGame();
    status->RefreshMoveList();
    EXPECT_TRUE(list->Children().empty());
}

namespace {

// Relative luminance of an sRGB colour given as 0..1 channels.
double Luminance(double r, double g, double b)
{
    // Undoes the sRGB curve, which is a straight line near black and a power above it; the weights
    // below apply to linear light.
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The shift picks the channel: 24 alpha, 16 red, 8 green, 0 blue. For 0x80FF0000, shift 16 gives
// 1.0 and shift 24 gives 128 / 255, about 0.50.
double Channel(uint32_t argb, int shift)
{
    return static_cast<double>((argb >> shift) & 0xFFu) / 255.0;
}

} // namespace

// Both sides' moves read on the list whatever the scene shows through the window: at
// worst a white sky under the window's shade (63 % black), then the list's backing.
TEST_F(GameStatusWindowTest, TheMovesOfBothSidesReadOnTheListAtAContrastOf45)
{
    for (const char* text : {"e4", "e5"}) {
        ChessMove move;
        ASSERT_TRUE(g_chessPosition.ParseLegalMove(text, move)) << text;
        ASSERT_TRUE(g_chessPosition.PlayMove(move)) << text;
    }
    status->RefreshMoveList();
    CMyrrowenPanel* list = status->GetMoveList();
    ASSERT_EQ(list->Children().size(), 1u);
    const uint32_t backing = list->GetBacking();
    const double alpha = Channel(backing, 24);
    for (const double behind : {0.0, 1.0}) {
        // 0xA1 / 255 is about 0.63, so white behind the window comes through at about 0.37 and
        // black stays 0.
        const double shaded = behind * (1.0 - 0xA1 / 255.0);
        double rgb[3];
        // The backing is blended over that shade by its alpha; i = 0, 1, 2 gives the shifts 16, 8
        // and 0, so red, green and blue.
        for (int i = 0; i < 3; ++i)
            rgb[i] = alpha * Channel(backing, 16 - 8 * i) + (1.0 - alpha) * shaded;
        const double background = Luminance(rgb[0], rgb[1], rgb[2]);
        const auto& labels = static_cast<GUIWindow*>(list->Children()[0])->Children();
        ASSERT_EQ(labels.size(), 3u);
        // Label 0 is the move number and is left out; 1 is white's move and 2 is dark's.
        for (std::size_t side = 1; side < 3; ++side) {
            const uint32_t colour = static_cast<const GUILabel*>(labels[side])->GetTextColor();
            const double text = Luminance(Channel(colour, 16), Channel(colour, 8), Channel(colour, 0));
            // The WCAG contrast ratio, whose minimum for normal text is 4.5. The text is on top of
            // the fraction, so it must be the lighter of the two; white on black would give 1.05 /
            // 0.05 = 21.
            EXPECT_GE((text + 0.05) / (background + 0.05), 4.5) << (side == 1 ? "white" : "dark") << " over "
                                                                 << behind;
        }
    }
    g_chessPosition.NewGame();
}

TEST_F(GameStatusWindowTest, ALongGameScrollsToItsLastRow)
{
    CMyrrowenPanel* list = status->GetMoveList();
    // Rows are added directly, past the chess position, so the moves need not be legal. One row
    // fits, so no scroll thumb shows.
    status->AddMoveRow(&Scene(), list, "  1.", "e4", "e5");
    EXPECT_FALSE(list->Thumb().IsVisible());
    for (int i = 2; i <= 30; ++i)
        status->AddMoveRow(&Scene(), list, std::to_string(i), "a3", "a6");
    EXPECT_TRUE(list->Thumb().IsVisible());
    const GUIElement* first = list->Children().front();
    const GUIElement* last = list->Children().back();
    // The last row lies wholly inside the list and the first above its top edge, so adding rows
    // has scrolled the list without a further call.
    EXPECT_LE(last->Y() + last->H(), list->Y() + list->H());
    EXPECT_GT(last->Y(), list->Y());
    EXPECT_LT(first->Y(), list->Y());
}

TEST_F(GameStatusWindowTest, EachPeerSendsItsOwnClockAtEveryWholeSecond)
{
    CMyrrowenBoard board(Vec3(), 100.0f);
    Network(board, true);
    // The host with white to move: two seconds, two lines.
    board.SetWhiteToMove(true);
    // Eight quarter seconds make two seconds, with a line after the fourth and the eighth frame.
    Frames(8);
    EXPECT_EQ(sent, (std::vector<std::string>{"#WHITETIME 1.000", "#WHITETIME 2.000"}));
    EXPECT_EQ(status->GetWhiteTime(), 2.0f);
    // Dark to move: the peer's clock, which does not run here.
    sent.clear();
    board.SetWhiteToMove(false);
    Frames(8);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(status->GetDarkTime(), 0.0f);
    // Paused: nothing runs.
    board.SetWhiteToMove(true);
    Scene().Pause();
    Frames(8);
    // Update is called as well as AdvanceClocks, so that neither way runs a clock during the
    // pause.
    status->Update(&Scene());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(status->GetWhiteTime(), 2.0f);
    Scene().Resume();

    // The joiner runs dark's clock.
    board.SetNetworkPeer(false, nullptr);
    board.SetWhiteToMove(false);
    // 5 * 0.25 = 1.25: one line at the full second, while the quarter beyond it counts on the
    // clock but is not sent.
    Frames(5);
    EXPECT_EQ(sent, (std::vector<std::string>{"#DARKTIME 1.000"}));
    EXPECT_EQ(status->GetDarkTime(), 1.25f);
    board.SetWhiteToMove(true);
    // White to move is now the other peer's turn: no new line, and white's clock keeps the 2.0
    // from the time as host.
    Frames(8);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(status->GetWhiteTime(), 2.0f);
}

TEST_F(GameStatusWindowTest, OutsideANetworkGameTheSideToMoveGainsTimeUnlessPaused)
{
    CMyrrowenBoard board(Vec3(), 100.0f);
    board.SetGameMode(CMyrrowenBoard::kSinglePlayer);
    // The sender is set although this is no network game, so that the empty list at the end shows
    // that nothing is sent outside one.
    status->SetNetworkSender([this](const std::string& line) { sent.push_back(line); });
    // No board linked: nothing runs.
    Frames(4);
    EXPECT_EQ(status->GetWhiteTime(), 0.0f);
    status->LinkBoard(&board);
    // Four frames for white make 1.0 and the two for dark 0.5; each clock keeps its time while the
    // other runs.
    Frames(4);
    board.SetWhiteToMove(false);
    Frames(2);
    EXPECT_EQ(status->GetWhiteTime(), 1.0f);
    EXPECT_EQ(status->GetDarkTime(), 0.5f);
    Scene().Pause();
    Frames(4);
    EXPECT_EQ(status->GetDarkTime(), 0.5f);
    EXPECT_TRUE(sent.empty());
}

TEST_F(GameStatusWindowTest, OnlyTheClockOfThePeersOwnSideIsTakenAndOnlySoundValues)
{
    CMyrrowenBoard board(Vec3(), 100.0f);
    Network(board, true);
    status->SetClocks(7.0f, 9.0f);
    // Takes out what has been logged so far, so that the check after the loop sees just the lines
    // of the refused clocks.
    NewLog();
    // As host this peer takes dark's clock alone. Refused are values that are not finite, negative
    // or too large, its own white clock, a missing number, text after the number, a longer
    // keyword, and a second line hidden behind a first.
    const char* const refused[] = {
        "#DARKTIME nan", "#DARKTIME inf",  "#DARKTIME -inf", "#DARKTIME 1e30", "#DARKTIME -1",
        "#DARKTIME 10000000.5", "#WHITETIME 5", "#DARKTIME",  "#DARKTIME 5x",   "#DARKTIME ",
        "#DARKTIMES 5", "#CLOCK\n#DARKTIME 5",
    };
    std::string why;
    for (const char* line : refused) {
        // Emptied each time, so that every refusal has to give a reason of its own.
        why.clear();
        EXPECT_FALSE(status->ReceiveClockLine(line, why)) << line;
        EXPECT_FALSE(why.empty()) << line;
        EXPECT_EQ(status->GetWhiteTime(), 7.0f) << line;
        EXPECT_EQ(status->GetDarkTime(), 9.0f) << line;
    }
    // The peer's lines are logged by the caller, through the peer's throttle.
    EXPECT_EQ(NewLog(), "");
    // The value comes as a number here, past the text parsing, and is refused all the same.
    EXPECT_FALSE(status->ReceivePeerClock(false, std::numeric_limits<double>::quiet_NaN(), why));
    EXPECT_EQ(status->GetDarkTime(), 9.0f);

    // A line end after the number is accepted, unlike the x in "5x".
    EXPECT_TRUE(status->ReceiveClockLine("#DARKTIME 12.500\r\n", why));
    EXPECT_EQ(status->GetDarkTime(), 12.5f);
    // Zero is the lowest value taken, and a clock may go back: 12.5 becomes 0.
    EXPECT_TRUE(status->ReceiveClockLine("#DARKTIME 0", why));
    EXPECT_EQ(status->GetDarkTime(), 0.0f);

    // The joiner takes white's clock, not dark's.
    board.SetNetworkPeer(false, nullptr);
    EXPECT_FALSE(status->ReceiveClockLine("#DARKTIME 3", why));
    EXPECT_EQ(why, "it is this peer's own clock");
    EXPECT_TRUE(status->ReceiveClockLine("#WHITETIME 3.25", why));
    EXPECT_EQ(status->GetWhiteTime(), 3.25f);
    // Outside a network game no peer sends clocks.
    board.SetGameMode(CMyrrowenBoard::kTurnByTurn);
    EXPECT_FALSE(status->ReceiveClockLine("#WHITETIME 4", why));
    EXPECT_EQ(why, "outside a network game");
    EXPECT_EQ(status->GetWhiteTime(), 3.25f);
}
