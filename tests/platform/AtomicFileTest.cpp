// Files replaced whole: concurrent writers, links, permissions, the temporaries a killed
// writer left, and folders that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test programs running at the same time out of each
        // other's folder; SetUp clears what an earlier process with the same id may have left.
        m_dir = fs::temp_directory_path() / ("atomic-file-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    static std::string Read(const std::string& path)
    {
        // Binary, so the bytes are compared as they were stored.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order; sorting lets a test compare the whole folder
        // with a literal list and so notice a stray temporary.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

TEST_F(AtomicFileTest, TwoWritersOfOneFileNeverClobberEachOther)
{
    const std::string file = Path("Config.ini");
    // The texts differ in letter and length, so a mixture, a cut file or a longer text's leftover
    // tail equals neither.
    const std::string a(200000, 'a'), b(300000, 'b');
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (const std::string* text : {&a, &b}) {
        writers.emplace_back([&, text] {
            for (int i = 0; i < 50; ++i)
                failures += platform::WriteFileAtomically(file, *text) ? 0 : 1;
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string now = Read(file);
    // Either thread may write last, so both whole texts are right.
    EXPECT_TRUE(now == a || now == b) << now.size() << " bytes";
    EXPECT_EQ(Names(), std::vector<std::string>{"Config.ini"});
}

TEST_F(AtomicFileTest, ALinkIsWrittenThroughAndPermissionsAreKept)
{
    fs::create_directories(m_dir / "elsewhere");
    const std::string target = Path("elsewhere/settings.ini");
    ASSERT_TRUE(platform::WriteFileAtomically(target, "old"));
    // 0640 is neither the usual 0644 nor a private 0600, so finding it afterwards shows that the
    // old file's mode was carried over.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // A relative link is resolved from the folder that holds the link, not from the working
    // directory.
    fs::create_symlink("elsewhere/settings.ini", m_dir / "Config.ini");
    ASSERT_TRUE(platform::WriteFileAtomically(Path("Config.ini"), "new"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "Config.ini"));
    EXPECT_EQ(Read(target), "new");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A link whose target is not there yet: the target is made.
    fs::create_symlink("elsewhere/later.ini", m_dir / "later.ini");
    ASSERT_TRUE(platform::WriteFileAtomically(Path("later.ini"), "made"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "later.ini"));
    EXPECT_EQ(Read(Path("elsewhere/later.ini")), "made");
    // A new file takes the usual mode less the umask, never a temporary file's 0600.
    const mode_t mask = umask(022);
    ASSERT_TRUE(platform::WriteFileAtomically(Path("fresh.pgn"), "x"));
    umask(mask);
    ASSERT_EQ(stat(Path("fresh.pgn").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(AtomicFileTest, TheTemporariesOfKilledWritersGoWhenTheFileIsNextWritten)
{
    // A process that has ended, and one that still runs (this one).
    const pid_t gone = fork();
    // The child leaves by _exit, so it neither runs the remaining tests nor flushes output buffers
    // copied from the parent.
    if (gone == 0)
        _exit(0);
    // Until it is waited for, an ended child keeps its process id and would still look present.
    waitpid(gone, nullptr, 0);
    const std::string dead = "slot.pgn." + std::to_string(gone) + "-0123abcd0001.tmp";
    const std::string live = "slot.pgn." + std::to_string(getpid()) + "-0123abcd0002.tmp";
    for (const std::string& name : {dead, live, std::string("slot.pgn.tmp"), std::string("other.pgn.tmp")})
        std::ofstream(Path(name)) << "partial";
    ASSERT_TRUE(platform::WriteFileAtomically(Path("slot.pgn"), "saved"));
    // The ended writer's file and the plain "slot.pgn.tmp" are gone. The running process may still
    // be using its own, and "other.pgn.tmp" belongs to another file.
    EXPECT_EQ(Names(), (std::vector<std::string>{"other.pgn.tmp", "slot.pgn", live}));
}

TEST_F(AtomicFileTest, AFolderThatCannotBeWrittenIsSeen)
{
    EXPECT_TRUE(platform::CanWriteFolder(m_dir.string()));
    EXPECT_EQ(Names(), std::vector<std::string>{}) << "the probe leaves nothing";
    EXPECT_FALSE(platform::CanWriteFolder(Path("missing")));
    // The proc file system takes no new files even from root, so this holds where permission bits
    // would not stop the test's user.
    EXPECT_FALSE(platform::CanWriteFolder("/proc/self"));
}

} // namespace
