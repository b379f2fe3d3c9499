#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// Runs a test in a fresh temporary working directory, so files the code writes by
// relative name ("log.txt") stay apart from other tests running at the same time.
class ScopedWorkDir {
public:
    ScopedWorkDir()
    {
        m_previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "torvane-test-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            m_dir = made;
        EXPECT_FALSE(m_dir.empty());
        std::filesystem::current_path(m_dir);
    }
    ~ScopedWorkDir()
    {
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    const std::filesystem::path& Path() const { return m_dir; }

    // The bytes of a file in the directory; empty when it is missing.
    std::string Read(const char* name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // What a file gained since `offset` (all of it when it shrank); `offset` moves to its end.
    std::string ReadAdded(const char* name, std::size_t& offset) const
    {
        const std::string all = Read(name);
        std::string added = offset <= all.size() ? all.substr(offset) : all;
        offset = all.size();
        return added;
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_dir;
};
