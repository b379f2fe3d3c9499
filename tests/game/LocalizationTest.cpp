/*
 * Checks how the interface language is found and how its translations are read. A settings store
 * names a language, the name becomes an id and the id a file; the scene's Language property, when
 * set, goes before that. The chosen file fills one table that Localize() searches, giving the text
 * back unchanged when there is no entry. That table outlives a test, so the fixtures that load it
 * empty it in TearDown. The files are written to a fresh working folder, where log.txt also lands.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "game/InterfaceLanguage.h"
#include "game/Localization.h"
#include "scene/SceneTestSupport.h"

namespace {

// Binary mode keeps the line endings and the bytes above 0x7F exactly as the tests spell them.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A language file in a fresh working folder; the table is emptied again afterwards.
class LocalizationTest : public ::testing::Test {
protected:
    void TearDown() override { LoadLocalization(nullptr); }
    void Write(const char* name, const std::string& bytes) { WriteBytes(dir.Path() / name, bytes); }
    ScopedWorkDir dir;
};

} // namespace

TEST_F(LocalizationTest, ReadsKeyEqualsTranslationLines)
{
    // "Long=" and 1018 'x' fill the 1023 characters a line holds; the rest of that line
    // ("xxTail=Bad") must not become an entry of its own.
    const std::string kept(1018, 'x');
    Write("Language/Test.txt", "Your turn=Du bist dran\n"
                               "A=B=C\n"
                               "\xC4pfel=Apples\n"
                               "No equals here\n"
                               "\n"
                               "Key=First\r\n"
                               "Key=Second\r\n"
                               "Spaced = kept \n"
                               "Long=" + kept + "xxTail=Bad\n"
                               "After=Long line\n");
    // The file was written as Language/Test.txt: neither the letter case nor the kind of slash may
    // keep it from being found.
    ASSERT_TRUE(LoadLocalization("language\\TEST.txt"));

    struct Case {
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"Your turn", "Du bist dran"},
        {"your turn", "your turn"}, // keys are case-sensitive
        {"A", "B=C"},               // the first '=' ends the key
        {"\xC4pfel", "\xC4pfel"},   // a line beginning with a byte of 0x80 or above
        {"No equals here", "No equals here"},
        {"Key", "Second"},          // a later line wins
        {"Spaced ", " kept "},      // nothing is trimmed
        {"Long", kept},
        {"xxTail", "xxTail"},
        {"After", "Long line"},     // reading goes on after a long line
        {"Missing", "Missing"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Localize(c.text), c.expected) << c.text;
    // Your turn, A, Key, "Spaced ", Long and After: the two Key lines share an entry, and the
    // lines that are empty, lack a '=' or begin with a high byte add none.
    EXPECT_EQ(LocalizationSize(), 6u);
}

TEST_F(LocalizationTest, TranslatedFormatsKeepTheirConversions)
{
    // A translation may serve as a printf format, so it has to take the same arguments as its key.
    // %s%s%n asks for three where the key has one, and the lone % of 100% is no complete
    // conversion, so both are refused. %% takes no argument and %-3d still takes an int, so those
    // two are kept.
    Write("Formats.txt", "Saving game: %s=Spiel wird gespeichert: %s\n"
                         "Overwrite '%s' ?=%s%s%n\n"
                         "Rate=100%\n"
                         "Done=50%% fertig\n"
                         "Clock %3d.=Uhr %-3d.\n");
    ASSERT_TRUE(LoadLocalization("Formats.txt"));
    EXPECT_EQ(Localize("Saving game: %s"), "Spiel wird gespeichert: %s");
    EXPECT_EQ(Localize("Overwrite '%s' ?"), "Overwrite '%s' ?");
    EXPECT_EQ(Localize("Rate"), "Rate");
    EXPECT_EQ(Localize("Done"), "50%% fertig");
    EXPECT_EQ(Localize("Clock %3d."), "Uhr %-3d.");
    EXPECT_NE(dir.Read("log.txt").find("the translation of \"Overwrite '%s' ?\" is refused"), std::string::npos);
}

TEST_F(LocalizationTest, EveryLoadStartsFromAnEmptyTable)
{
    Write("One.txt", "Yes=Ja\n");
    ASSERT_TRUE(LoadLocalization("One.txt"));
    EXPECT_EQ(Localize("Yes"), "Ja");

    // A failed load empties the table too, so no words of the former language stay behind.
    EXPECT_FALSE(LoadLocalization("Language\\Missing.txt"));
    EXPECT_EQ(Localize("Yes"), "Yes");
    EXPECT_NE(dir.Read("log.txt").find("Localization file 'Language\\Missing.txt' not found"), std::string::npos);

    ASSERT_TRUE(LoadLocalization("One.txt"));
    EXPECT_TRUE(LoadLocalization(nullptr)); // English: no file
    EXPECT_EQ(LocalizationSize(), 0u);
}

TEST(InterfaceLanguageTest, RecordedNamesGiveLanguageIds)
{
    struct Case {
        const char* name;
        int32_t id;
    };
    // The accented letters are accepted in Latin-1 as well as in UTF-8, and an unknown or empty
    // name falls back to 9. The literals are split after \xE7 and its like because a following 'a'
    // would be read as one more hex digit.
    const Case cases[] = {
        {"Deutsch", 7},           {"DEUTSCH", 7},          {"U.S. English", 9},
        {"Fran\xE7" "ais", 12},   {"Fran\xC3\xA7" "ais", 12}, {"FRAN\xC7" "AIS", 12},
        {"Espa\xF1ol", 10},       {"Espa\xC3\xB1ol", 10},   {"Italiano", 16},
        {"russian", 25},          {"Francais", 9},         {"", 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InterfaceLanguageFromName(c.name), c.id) << c.name;

    EXPECT_STREQ(LanguageFileFor(7), "Language\\Deutch.txt");
    EXPECT_STREQ(LanguageFileFor(12), "Language\\French.txt");
    EXPECT_EQ(LanguageFileFor(9), nullptr);
    EXPECT_EQ(LanguageFileFor(0), nullptr);
}

TEST(InterfaceLanguageTest, TheSettingsStoreGivesTheRecordedLanguage)
{
    ScopedWorkDir dir;
    struct Case {
        const char* text; // null: no store file
        int32_t id;
    };
    const std::string tooLong = "[Software\\Orvassine\\Torvane]\nLANGUAGE=" + std::string(300, 'D') + "\n";
    // 0 means that the store or its section is missing; 9 is the answer when the section is there
    // but its value is missing, overlong or English. The section name matches in either letter
    // case and with either slash.
    const Case cases[] = {
        {nullptr, 0},
        {"[Software\\Other]\nLANGUAGE=Deutsch\n", 0},
        {"[Software\\Orvassine\\Torvane]\nInstallDir=/opt\n", 9},
        {"; installed\n[software/orvassine/torvane]\nlanguage = Italiano\n", 16},
        {"[Software\\Orvassine\\Torvane]\nLANGUAGE=U.S. English\n", 9},
        {tooLong.c_str(), 9},
    };
    for (const Case& c : cases) {
        const std::filesystem::path store = dir.Path() / "settings.ini";
        std::filesystem::remove(store);
        if (c.text)
            WriteBytes(store, c.text);
        EXPECT_EQ(ReadInterfaceLanguage(store.string()), c.id) << (c.text ? c.text : "(no file)");
    }
}

namespace {

class LanguageChoiceTest : public SceneTest {
protected:
    void TearDown() override { LoadLocalization(nullptr); }
    std::string Store(const char* language)
    {
        const std::filesystem::path store = Dir().Path() / "settings.ini";
        WriteBytes(store, std::string("[Software\\Orvassine\\Torvane]\nLANGUAGE=") + language + "\n");
        return store.string();
    }
};

} // namespace

TEST_F(LanguageChoiceTest, TheLanguageSettingBeatsTheRecordedLanguage)
{
    // Both files exist, so the text found shows which one was chosen.
    WriteBytes(Dir().Path() / "Language" / "Deutch.txt", "Your turn=Du bist dran\n");
    WriteBytes(Dir().Path() / "Custom.txt", "Your turn=A toi\n");
    WriteFile("Config.ini", "[Game]\nLanguage=Custom.txt\n");
    const std::string store = Store("Deutsch");
    EXPECT_EQ(ChooseLocalizationFile(&Scene(), store), "Custom.txt");
    SelectInterfaceLanguage(&Scene(), store);
    EXPECT_EQ(Localize("Your turn"), "A toi");
    EXPECT_NE(Dir().Read("log.txt").find("Using localization file 'Custom.txt'"), std::string::npos);

    // With the setting empty the store decides: Deutsch gives 7, and 7 gives Language\Deutch.txt.
    Scene().SetProperty("Language", "");
    SelectInterfaceLanguage(&Scene(), store);
    EXPECT_EQ(Localize("Your turn"), "Du bist dran");
}

TEST_F(LanguageChoiceTest, EnglishLoadsNoFile)
{
    // The German file is there, so an untranslated answer means that it was not picked.
    WriteBytes(Dir().Path() / "Language" / "Deutch.txt", "Your turn=Du bist dran\n");
    const std::string store = Store("U.S. English");
    EXPECT_EQ(ChooseLocalizationFile(&Scene(), store), "");
    SelectInterfaceLanguage(&Scene(), store);
    EXPECT_EQ(LocalizationSize(), 0u);
    EXPECT_EQ(Localize("Your turn"), "Your turn");
}
