#pragma once
// A working folder laid out as the program expects: the data written by hand with the
// generated content over it, and every arena's start script extended with a spy that
// logs the tornado's start.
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
        // Every arena's start script: the hooks are set anew at each start.
        for (const auto& entry : fs::directory_iterator(m_dir.Path() / "scripts")) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 6 && name.compare(name.size() - 6, 6, "_s.lua") == 0)
                AppendSpy(entry.path());
        }
    }

    const std::filesystem::path& Path() const { return m_dir.Path(); }
    std::string Read(const char* name) const { return m_dir.Read(name); }

private:
    static void AppendSpy(const std::filesystem::path& script)
    {
        std::ofstream spy(script, std::ios::binary | std::ios::app);
        spy << "\nlocal arena_tornado_Start = tornado_Start\n"
               "function tornado_Start(winner)\n"
               "    spy_tornado_calls = (spy_tornado_calls or 0) + 1\n"
               "    spy_tornado_winner = winner\n"
               "    print(\"spy: tornado_Start \" .. winner)\n"
               "    arena_tornado_Start(winner)\n"
               "end\n";
    }

    ScopedWorkDir m_dir;
};

inline std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
