#include "core/Startup.h"

#include "core/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;

void Row(EStartupRow row, const std::string& name)
{
    RegisterStartup(row, [name] { g_events.push_back("build " + name); },
                    [name] { g_events.push_back("release " + name); });
}

} // namespace

TEST(Startup, BuildsInRowOrderAndReleasesInReverseAfterFirstUseObjects)
{
    g_events.clear();
    // Registered out of order, as separate libraries would.
    Row(EStartupRow::ChessPosition, "chess");
    Row(EStartupRow::PackIndex, "pack");
    Row(EStartupRow::ZipIndex, "zip");
    Row(EStartupRow::SearchMoveLists, "lists");
    RegisterStartup(EStartupRow::KillerMoves, [] { g_events.push_back("build killers"); }, nullptr);
    Row(EStartupRow::SearchMoveLists, "lists2"); // same row: registration order

    RunStartup();
    EXPECT_EQ(g_events, (std::vector<std::string>{"build zip", "build pack", "build chess", "build lists",
                                                   "build lists2", "build killers"}));
    RunStartup(); // once only
    EXPECT_EQ(g_events.size(), 6u);

    // The clock holder is empty until the clock is first asked for.
    CMillisecondClock* clock = GetClock();
    ASSERT_NE(clock, nullptr);

    // Made while running: released first. A row registered late is built at once.
    AtExit([] { g_events.push_back("release first-use"); });
    Row(EStartupRow::ItemCatalog, "late");
    g_events.clear();

    RunExit();
    EXPECT_EQ(g_events, (std::vector<std::string>{"release late", "release first-use", "release lists2",
                                                   "release lists", "release chess", "release pack",
                                                   "release zip"}));
    RunExit(); // nothing left
    EXPECT_EQ(g_events.size(), 7u);

    // The clock went with the holder's row; the next request makes a new one.
    EXPECT_NE(GetClock(), nullptr);

    // Everything was forgotten: a new start builds only what is registered anew.
    g_events.clear();
    Row(EStartupRow::ZipIndex, "zip");
    RunStartup();
    RunExit();
    EXPECT_EQ(g_events, (std::vector<std::string>{"build zip", "release zip"}));
}
