// mkpak [-C DIR] OUT.pak PATH...
// Packs files and folders (walked recursively, in name order) into a pack file.
// Entry names are the paths relative to DIR (default: the working folder), with '\'
// separators. A later entry of the same name wins when the pack is read.
#include "core/PackFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: mkpak [-C DIR] OUT.pak FILE|FOLDER...\n");
    return 2;
}

// Opened as binary so no line ending is translated. An empty file succeeds with no data; reaching
// the end is normal, so only bad(), a real read error, counts as failure.
bool ReadWhole(const fs::path& path, std::vector<uint8_t>& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The entry name of a path relative to the base folder, or "" when it lies outside.
std::string EntryName(const fs::path& relative)
{
    // lexically_normal works on the text alone: "a/./b/../c" becomes "a/c" and gives the entry
    // "a\c". In a relative path, a ".." it cannot cancel ends up at the front, which means the
    // path leaves the base folder.
    std::string name;
    for (const fs::path& part : relative.lexically_normal()) {
        std::string text = part.string();
        // A trailing separator yields an empty last part, and the base folder itself is ".";
        // neither belongs in a name.
        if (text.empty() || text == ".")
            continue;
        if (text == ".." || part.is_absolute() || text == "/")
            return {};
        if (!name.empty())
            name += '\\';
        name += text;
    }
    return name;
}

// The whole file is held in memory, and the entry is added only once its name and contents are
// both good.
bool AddFile(const fs::path& base, const fs::path& relative, std::vector<PackFileSource>& entries)
{
    PackFileSource entry;
    entry.name = EntryName(relative);
    if (entry.name.empty()) {
        std::fprintf(stderr, "mkpak: %s lies outside the base folder\n", relative.string().c_str());
        return false;
    }
    if (!ReadWhole(base / relative, entry.data)) {
        std::fprintf(stderr, "mkpak: cannot read %s\n", (base / relative).string().c_str());
        return false;
    }
    entries.push_back(std::move(entry));
    return true;
}

// A file is added directly, a folder by all regular files below it. Only files become entries, so
// an empty folder leaves no trace in the pack.
bool AddPath(const fs::path& base, const fs::path& relative, std::vector<PackFileSource>& entries)
{
    std::error_code ec;
    fs::path full = base / relative;
    if (fs::is_regular_file(full, ec))
        return AddFile(base, relative, entries);
    if (!fs::is_directory(full, ec)) {
        std::fprintf(stderr, "mkpak: no such file or folder: %s\n", full.string().c_str());
        return false;
    }
    std::vector<fs::path> files;
    // increment(ec) reports a failure through ec instead of throwing; that ends the loop and is
    // checked after it. Symbolic links to folders are not followed, which is the iterator's
    // default.
    for (fs::recursive_directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files.push_back(it->path().lexically_relative(base));
    if (ec) {
        std::fprintf(stderr, "mkpak: cannot walk %s\n", full.string().c_str());
        return false;
    }
    // The order in which a folder is walked is unspecified; sorting makes the entry order depend
    // on names alone.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        if (!AddFile(base, file, entries))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    fs::path base = ".";
    // -C is recognised only as the first argument.
    if (arg < argc && std::strcmp(argv[arg], "-C") == 0) {
        if (arg + 1 >= argc)
            return Usage();
        base = argv[arg + 1];
        arg += 2;
    }
    if (argc - arg < 2)
        return Usage();
    // Used as given, relative to the working folder; -C affects only the input paths.
    const std::string out = argv[arg++];

    std::vector<PackFileSource> entries;
    for (; arg < argc; ++arg) {
        fs::path path = argv[arg];
        if (path.is_absolute())
            path = path.lexically_normal().lexically_relative(fs::absolute(base).lexically_normal());
        if (path.empty()) {
            std::fprintf(stderr, "mkpak: %s lies outside the base folder\n", argv[arg]);
            return 1;
        }
        if (!AddPath(base, path, entries))
            return 1;
    }

    std::string error;
    // Reached only after every input has been read, so a missing file stops the run before the
    // pack is written.
    if (!WritePackFile(out, entries, &error)) {
        std::fprintf(stderr, "mkpak: %s\n", error.c_str());
        return 1;
    }
    std::printf("mkpak: %zu entries written to %s\n", entries.size(), out.c_str());
    return 0;
}
