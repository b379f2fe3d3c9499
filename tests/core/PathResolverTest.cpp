/*
 * Checks how names written in either case and with either separator are turned into the paths that
 * exist on disk. Reading gives an empty string when nothing matches, while writing keeps the
 * unmatched parts as typed, so a new file can be made. Folder listing and the wildcard matcher
 * follow the same rule on case. Some tests create names that differ in case alone, so they need a
 * file system that tells them apart.
 */
#include "ArchiveTestFiles.h"
#include "core/PathResolver.h"

using namespace archive_test;

namespace {

class PathResolver : public ArchiveFolder {};

TEST_F(PathResolver, ReadingMatchesEachComponentCaseBlind)
{
    WriteFile("Scripts/Menu/Main.lua", "m");
    WriteFile("Config.ini", "c");
    // Separators come out as /, a doubled one shrinks to one, and a leading "./" stays.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Scripts/Menu/Main.lua", "Scripts/Menu/Main.lua"},
        {"Scripts\\Menu\\Main.lua", "Scripts/Menu/Main.lua"},
        {"scripts\\menu\\main.lua", "Scripts/Menu/Main.lua"},
        {"SCRIPTS/MENU/MAIN.LUA", "Scripts/Menu/Main.lua"},
        {"./scripts//menu\\Main.lua", "./Scripts/Menu/Main.lua"},
        {"scripts\\menu", "Scripts/Menu"},
        {"config.INI", "Config.ini"},
        {"scripts\\menu\\missing.lua", ""},
        {"nowhere\\main.lua", ""},
        {"config.ini\\x", ""}, // a file is no folder
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolvePathForRead(c.name), c.expected) << c.name;

    const std::string absolute = (m_dir.Path() / "Scripts").string();
    EXPECT_EQ(ResolvePathForRead(absolute + "\\MENU\\main.lua"), absolute + "/Menu/Main.lua");
}

TEST_F(PathResolver, ExactSpellingWinsOverOtherCases)
{
    WriteFile("a.txt", "lower");
    WriteFile("A.txt", "upper");
    EXPECT_EQ(ResolvePathForRead("a.txt"), "a.txt");
    EXPECT_EQ(ResolvePathForRead("A.txt"), "A.txt");
    // Both files match here; A sorts before a by byte value, so A.txt is taken.
    EXPECT_EQ(ResolvePathForRead("A.TXT"), "A.txt"); // the first in name order
    EXPECT_EQ(ResolvePathForWrite("a.txt"), "a.txt");
}

TEST_F(PathResolver, FoldersDifferingInCaseAreBothSearched)
{
    WriteFile("textures/caust/caust00.tga", "c");
    WriteFile("Textures/Sprite/smoke5.tga", "s");
    // Textures exists in exactly this spelling but has no Caust, so the search must go back and
    // try textures as well instead of settling on the first folder.
    EXPECT_EQ(ResolvePathForRead("Textures\\Caust\\caust00.tga"), "textures/caust/caust00.tga");
    EXPECT_EQ(ResolvePathForRead("textures/sprite/SMOKE5.tga"), "Textures/Sprite/smoke5.tga");
    EXPECT_EQ(ResolvePathForRead("TEXTURES/none.tga"), "");
    EXPECT_EQ(ResolvePathForWrite("Textures/Caust/new.tga"), "textures/caust/new.tga");
}

TEST_F(PathResolver, WritingReusesAnExistingFileInAnotherCase)
{
    WriteFile("Config.ini", "Old=1\n");
    std::filesystem::create_directory("Saves");
    // Existing parts take their spelling from disk, and NewFolder and Sub stay as given with /
    // between them.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"config.ini", "Config.ini"},
        {"CONFIG.INI", "Config.ini"},
        {"saves\\Slot1.sav", "Saves/Slot1.sav"},
        {"NewFolder\\Sub\\x.txt", "NewFolder/Sub/x.txt"},
        {"new.txt", "new.txt"},
        {"SAVES", "Saves"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolvePathForWrite(c.name), c.expected) << c.name;

    FILE* file = OpenResolvedFile("CONFIG.ini", "wt");
    ASSERT_NE(file, nullptr);
    std::fputs("New=2\n", file);
    std::fclose(file);
    EXPECT_EQ(m_dir.Read("Config.ini"), "New=2\n");
    file = OpenResolvedFile("config.INI", "rt");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    // Two entries prove that writing made no second Config.ini and that resolving NewFolder for
    // writing did not create it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        files += entry.path().filename() != "log.txt";
    EXPECT_EQ(files, 2); // Config.ini and Saves
}

TEST_F(PathResolver, ListingAFolderMatchesCaseBlind)
{
    WriteFile("Saves/Game1.SAV", "");
    WriteFile("Saves/game2.sav", "");
    WriteFile("Saves/notes.txt", "");
    std::filesystem::create_directory("Saves/Old");

    auto names = [](const std::vector<FolderEntry>& entries) {
        std::vector<std::string> out;
        for (const FolderEntry& e : entries)
            out.push_back(e.name + (e.isFolder ? "/" : ""));
        return out;
    };
    using List = std::vector<std::string>;
    EXPECT_EQ(names(ListFolder("saves", "*.sav")), (List{"Game1.SAV", "game2.sav"}));
    EXPECT_EQ(names(ListFolder("SAVES\\", "GAME?.*")), (List{"Game1.SAV", "game2.sav"}));
    // Old has no dot and still matches *.*; it comes before game2.sav because capitals sort first
    // by byte value.
    EXPECT_EQ(names(ListFolder("Saves", "*.*")), (List{"Game1.SAV", "Old/", "game2.sav", "notes.txt"}));
    EXPECT_EQ(names(ListFolder("./saves")), (List{"Game1.SAV", "Old/", "game2.sav", "notes.txt"}));
    EXPECT_TRUE(ListFolder("missing").empty());
    EXPECT_TRUE(ListFolder("saves/notes.txt").empty());
}

TEST(NamePattern, WildcardsAreCaseBlind)
{
    // A star may have to grow: for aaab and *a*b the second one can take in two letters before b
    // fits. A pattern has to reach the end of the name, so *.lu does not match abc.lua.
    const struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"abc.lua", "*.LUA", true},
        {"abc.lua", "*", true},
        {"abc", "*.*", true},
        {"abc.lua", "a?c.*", true},
        {"abc.lua", "a?d.*", false},
        {"abc.lua", "*.lu", false},
        {"a.b.c", "*.c", true},
        {"aaab", "*a*b", true},
        {"", "*", true},
        {"", "?", false},
        {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchNamePattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

} // namespace
