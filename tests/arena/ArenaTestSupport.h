#pragma once
// A working folder laid out as the program expects: the data written by hand with the
// generated content over it, and the desert arena's start script extended with a spy
// that logs the tornado's start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ScopedWorkDir.h"

class ArenaFolder {
public:
    ArenaFolder()
    {
        namespace fs = std::filesystem;
        const auto copy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(TORVANE_DATA_DIR, m_dir.Path(), copy);
        fs::copy(TORVANE_CONTENT_DIR, m_dir.Path(), copy);
        std::ofstream spy(m_dir.Path() / "scripts" / "sands_s.lua", std::ios::binary | std::ios::app);
        spy << "\nlocal arena_tornado_Start = tornado_Start\n"
               "function tornado_Start(winner)\n"
               "    spy_tornado_calls = (spy_tornado_calls or 0) + 1\n"
               "    spy_tornado_winner = winner\n"
               "    print(\"spy: tornado_Start \" .. winner)\n"
               "    arena_tornado_Start(winner)\n"
               "end\n";
    }

    const std::filesystem::path& Path() const { return m_dir.Path(); }
    std::string Read(const char* name) const { return m_dir.Read(name); }

private:
    ScopedWorkDir m_dir;
};

inline std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
