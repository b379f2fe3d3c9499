/*
 * Exercises the settings store by writing an INI-style file into a fresh temporary folder, then
 * checking it both through ReadStoredSetting and byte for byte. Names and values that the line
 * format cannot carry must be refused without a file appearing. The last test turns to command
 * lines: how a string splits into words, and that starting an empty list or an unknown program
 * reports failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/DetachedProgram.h"
#include "platform/SettingsStore.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SettingsStoreWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a mutable string, and it
        // holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "torvane-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // Neither deep nor er exists yet, so the first write has to create the parent folders too.
        file = folder + "/deep/er/settings.ini";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string Read(std::string_view key, std::string_view name)
    {
        std::string value;
        return platform::ReadStoredSetting(file, key, name, value) == platform::StoredSetting::kFound ? value
                                                                                                      : "<missing>";
    }

    std::string folder;
    std::string file;
};

} // namespace

TEST_F(SettingsStoreWriteTest, WritesReplacesAndKeepsOtherLines)
{
    EXPECT_TRUE(platform::WriteStoredSetting(file, "Software\\A\\B", "Language", "English"));
    EXPECT_TRUE(platform::WriteStoredSetting(file, "Software/Other", "x", "1"));
    // Other slashes and other case still address the same key and name. The value is replaced
    // where it stands, and the file keeps the spelling of the first write.
    EXPECT_TRUE(platform::WriteStoredSetting(file, "software/a/b", "language", "Russian"));
    // An empty name becomes a line that starts with the equals sign, added at the end of its own
    // section and not at the end of the file.
    EXPECT_TRUE(platform::WriteStoredSetting(file, "Software\\A\\B", "", "default"));
    EXPECT_EQ(Read("Software\\A\\B", "Language"), "Russian");
    EXPECT_EQ(Read("Software\\A\\B", ""), "default");
    EXPECT_EQ(Read("Software\\Other", "X"), "1");
    EXPECT_EQ(ReadAll(file), "[Software\\A\\B]\nLanguage=Russian\n=default\n[Software/Other]\nx=1\n");
}

TEST_F(SettingsStoreWriteTest, RefusesWhatCouldNotBeReadBack)
{
    const struct {
        const char* name;
        const char* value;
    } refused[] = {{"a=b", "v"}, {"[a]", "v"}, {"two\nlines", "v"}, {"n", "two\nlines"}, {"n", "cr\r"},
                   {" padded", "v"}, {";comment", "v"}};
    for (const auto& r : refused)
        EXPECT_FALSE(platform::WriteStoredSetting(file, "K", r.name, r.value)) << r.name;
    // Holds only because each test gets a new folder: a refused write may not even leave an empty
    // file.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(platform::WriteStoredSetting("", "K", "n", "v"));
}

TEST(DetachedProgramTest, SplitCommandLine)
{
    // Quotes group text and vanish, also in mid-word: a"b c"d gives ab cd. An empty pair still
    // makes a word, and shell characters such as > and ; are plain text.
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  ", {}},
        {"prog a  b", {"prog", "a", "b"}},
        {"prog \"two words\" x", {"prog", "two words", "x"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"say \\\"hi\\\"\"", {"prog", "say \"hi\""}},
        {"prog \"\"", {"prog", ""}},
        {"prog > out; rm x", {"prog", ">", "out;", "rm", "x"}},
        {"\tprog\targ\n", {"prog", "arg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.words) << c.line;
    EXPECT_FALSE(platform::StartDetachedProgram({}));
    EXPECT_FALSE(platform::StartDetachedProgram({"no-such-program-anywhere"}));
}
