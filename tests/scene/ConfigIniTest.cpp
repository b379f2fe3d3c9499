/*
 * Checks how a scene reads its settings from an ini file and how a single value is written back
 * into that text. The reading tests put the file in place before they make the scene, then compare
 * its properties. The writing tests compare the whole file byte for byte, then drop the scene so
 * that a fresh one reads the result. The table at the end runs the text edit alone, without a file
 * or a scene.
 */
#include <filesystem>
#include <map>
#include <vector>

#include "SceneTestSupport.h"
#include "scene/IniFile.h"

namespace {

struct IniCase {
    const char* name;
    std::string text;
    std::map<std::string, std::string> expected; // "" = must be absent
};

// The rows fix an order of precedence: the last section that gives a key a value wins, and within
// a section the first such line wins. So for K=1 in [A], K=2 in [B], then a second [A] with K=3
// and K=4, the answer is 3.
std::vector<IniCase> IniCases()
{
    // Property names are matched in exact case, so dynamicvb is absent when the file says
    // DynamicVB. Still, key=first and KEY=second both give "first": each spelling becomes a
    // property of its own, but its value comes from the section's first line that matches in any
    // case.
    return {
        {"later section wins", "[A]\nKey=1\n[B]\nKey=2\n", {{"Key", "2"}}},
        {"earlier section kept when the later has no value", "[A]\nKey=1\n[B]\nKey=\n", {{"Key", "1"}}},
        {"empty value not stored", "[A]\nEmpty=\nBlank=   \nNoEquals\n", {{"Empty", ""}, {"Blank", ""}, {"NoEquals", ""}}},
        {"first key within a section", "[A]\nKey=first\nKey=second\n", {{"Key", "first"}}},
        {"a repeated section reads as another section", "[A]\nK=1\n[B]\nK=2\n[A]\nK=3\nK=4\n", {{"K", "3"}}},
        {"duplicate key in another case reads the first",
         "[A]\nkey=first\nKEY=second\n",
         {{"key", "first"}, {"KEY", "first"}}},
        {"comments and whitespace",
         "; leading comment\n\n  [ Video ]  \r\n\t ScreenWidth =  800 \r\n;ScreenHeight=600\n   ; Gamma=2\nFullScreen = false ; note\n",
         {{"ScreenWidth", "800"}, {"ScreenHeight", ""}, {"Gamma", ""}, {"FullScreen", "false ; note"}}},
        {"keys before the first section are not read", "Orphan=1\n[A]\nKey=2\n", {{"Orphan", ""}, {"Key", "2"}}},
        {"quotes are dropped", "[A]\nQ=\"quoted text\"\nS='x'\nHalf=\"open\n", {{"Q", "quoted text"}, {"S", "x"}, {"Half", "\"open"}}},
        {"value keeps inner '='", "[A]\nExpr=a=b\n", {{"Expr", "a=b"}}},
        {"key case is kept", "[A]\nDynamicVB=false\n", {{"DynamicVB", "false"}, {"dynamicvb", ""}}},
        {"header without ']' is no section", "[A]\nKey=1\n[Broken\nOther=2\n", {{"Key", "1"}, {"Other", "2"}}},
        {"a byte-order mark before the file only", "\xEF\xBB\xBF[A]\nKey=1\n\xEF\xBB\xBFOther=2\n",
         {{"Key", "1"}, {"Other", ""}, {"\xEF\xBB\xBFOther", "2"}}},
        {"long values are kept whole", "[A]\nLong=" + std::string(20000, 'x') + "\n", {{"Long", std::string(20000, 'x')}}},
    };
}

} // namespace

TEST_F(SceneTest, ConfigIniRulesTable)
{
    for (const IniCase& row : IniCases()) {
        SCOPED_TRACE(row.name);
        WriteFile("Config.ini", row.text);
        // A new scene for each row, made after the file is written, because a scene keeps the
        // settings it has read and would carry them into the next row.
        qimScene scene;
        for (const auto& [key, value] : row.expected) {
            EXPECT_EQ(scene.GetProperty(key), value) << key;
            // GetProperty answers an empty string for an absent key, so only HasProperty can show
            // that nothing was stored.
            if (value.empty()) {
                EXPECT_FALSE(scene.HasProperty(key)) << key;
            }
        }
    }
}

TEST_F(SceneTest, ConfigIniFoundInAnyLetterCase)
{
    // The upper-case name matters on a file system that tells letter cases apart; elsewhere any
    // spelling would open the file.
    WriteFile("CONFIG.INI", "[A]\nKey=1\n");
    EXPECT_EQ(Scene().GetProperty("Key"), "1");
}

TEST_F(SceneTest, MissingConfigIniLeavesNoSettings)
{
    std::vector<std::string> names;
    Scene().GetPropertyNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(Scene().LoadConfigIni("Config.ini"));
}

TEST_F(SceneTest, WriteConfigValueKeepsOtherLinesAndTheFileName)
{
    const std::string original =
        "; game settings\r\n[OPTIONS]\r\nMusic=1.0\r\n; sound volume\r\nSound = 0.8\r\n\r\n[Video]\r\nScreenWidth=800\r\n";
    WriteFile("Config.ini", original);
    qimScene& scene = Scene();

    // Section and key are given in another letter case than the file has. The line keeps the
    // file's spelling but loses the blanks around '=': "Sound = 0.8" turns into "Sound=0.25".
    ASSERT_TRUE(scene.WriteConfigValue("options", "SOUND", "0.25"));
    EXPECT_EQ(Dir().Read("Config.ini"),
              "; game settings\r\n[OPTIONS]\r\nMusic=1.0\r\n; sound volume\r\nSound=0.25\r\n\r\n[Video]\r\nScreenWidth=800\r\n");
    // The running settings stay as they were read.
    EXPECT_EQ(scene.GetProperty("Sound"), "0.8");

    // One file, in the letter case it had.
    std::vector<std::string> files;
    // The names come from a folder listing, since opening the file by name would not reveal its
    // letter case on every file system.
    for (const auto& entry : std::filesystem::directory_iterator(Dir().Path()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(std::count(files.begin(), files.end(), "config.ini"), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), "Config.ini"), 1);

    // Read back by a new scene.
    DropScene();
    EXPECT_EQ(Scene().GetProperty("Sound"), "0.25");
}

TEST_F(SceneTest, WriteConfigValueCreatesTheFileWhenMissing)
{
    // With no file to take line breaks from, the new text gets "\r\n", as in the "empty text" row
    // of SetValueTable.
    ASSERT_TRUE(Scene().WriteConfigValue("OPTIONS", "Language", "english.str"));
    EXPECT_EQ(Dir().Read("Config.ini"), "[OPTIONS]\r\nLanguage=english.str\r\n");
    DropScene();
    EXPECT_EQ(Scene().GetProperty("Language"), "english.str"); // read as "Config.ini"
}

TEST_F(SceneTest, ConfigIniThatIsAFolderIsRefused)
{
    std::filesystem::create_directory(Dir().Path() / "Config.ini");
    EXPECT_FALSE(Scene().LoadConfigIni("Config.ini"));
    EXPECT_FALSE(Scene().WriteConfigValue("OPTIONS", "Gamma", "0.5"));
    // The refused write must not have put a file in the folder's place.
    EXPECT_TRUE(std::filesystem::is_directory(Dir().Path() / "Config.ini"));
}

TEST(IniText, SetValueTable)
{
    struct Row {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    // The line to change is the one a reader would use. With K=1 and K=2 in two [S] sections the
    // second is changed, because the later section wins; changing the first would leave 2 in
    // force. Within one section it is the first K, for the same reason.
    const Row rows[] = {
        {"replace, keeping the key's spelling", "[S]\nKey=1\nOther=2\n", "s", "KEY", "9", "[S]\nKey=9\nOther=2\n"},
        {"only the first of a duplicated key", "[S]\nK=1\nK=2\n", "S", "K", "3", "[S]\nK=3\nK=2\n"},
        {"add after the section's last entry", "[S]\nA=1\n\n; next\n[T]\nB=2\n", "S", "New", "x",
         "[S]\nA=1\nNew=x\n\n; next\n[T]\nB=2\n"},
        {"add to an empty section", "[S]\n[T]\n", "S", "K", "v", "[S]\nK=v\n[T]\n"},
        {"new section at the end", "[S]\nA=1", "T", "K", "v", "[S]\nA=1\n[T]\nK=v\n"},
        {"a repeated section: the one that holds the key", "[S]\nA=1\n[S]\nK=old\n", "S", "K", "new",
         "[S]\nA=1\n[S]\nK=new\n"},
        {"a repeated section: the last that holds it, read last", "[S]\nK=1\n[T]\n[S]\nK=2\n", "S", "K", "3",
         "[S]\nK=1\n[T]\n[S]\nK=3\n"},
        {"a repeated section: a new key goes into the first", "[S]\nA=1\n[S]\nB=2\n", "S", "C", "3",
         "[S]\nA=1\nC=3\n[S]\nB=2\n"},
        {"line breaks of the file", "[S]\r\nA=1\r\n", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n"},
        {"empty text", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        // A byte-order mark belongs to the file's first line only: a later one is part of
        // its key, so the key keeps its name when it is written.
        {"a key behind two marks keeps its name", "\xEF\xBB\xBF[S]\n\xEF\xBB\xBF\xEF\xBB\xBFK=1\n", "S",
         "\xEF\xBB\xBF\xEF\xBB\xBFK", "2", "\xEF\xBB\xBF[S]\n\xEF\xBB\xBF\xEF\xBB\xBFK=2\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SetIniValueInText(row.before, row.section, row.key, row.value), row.after);
    }
}
