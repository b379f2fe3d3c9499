#include "core/PathResolver.h"

#include "core/AsciiCase.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

struct SplitPath {
    bool absolute = false;
    std::vector<std::string> parts;
};

SplitPath Split(std::string_view name)
{
    SplitPath out;
    out.absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                out.parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        out.parts.push_back(std::move(part));
    return out;
}

std::string Join(const std::string& base, const std::string& part)
{
    if (base.empty())
        return part;
    if (base.back() == '/')
        return base + part;
    return base + '/' + part;
}

// The entry of folder whose name equals part without regard to case; the first in
// name order when several do. Empty when none does.
std::string FindNoCase(const std::string& folder, const std::string& part)
{
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec)
        return {};
    std::string best;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::string name = it->path().filename().string();
        if (EqualNoCase(name, part) && (best.empty() || name < best))
            best = std::move(name);
    }
    return best;
}

// Walks the components of name. Each one is taken as spelled when that exists, else
// matched case-blind. With keepMissing, the first missing component and everything
// after it are appended as given; without, a missing component gives "".
std::string Resolve(std::string_view name, bool keepMissing)
{
    SplitPath split = Split(name);
    std::string path = split.absolute ? "/" : "";
    bool missing = false;
    for (const std::string& part : split.parts) {
        std::string candidate = Join(path, part);
        if (missing || part == "." || part == ".." || Exists(candidate)) {
            path = std::move(candidate);
            continue;
        }
        std::string found = FindNoCase(path, part);
        if (!found.empty()) {
            path = Join(path, found);
            continue;
        }
        if (!keepMissing)
            return {};
        missing = true;
        path = std::move(candidate);
    }
    return path;
}

} // namespace

std::string ToSlashPath(std::string_view name)
{
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string ResolvePathForRead(std::string_view name)
{
    if (name.empty())
        return {};
    std::string exact = ToSlashPath(name);
    if (Exists(exact))
        return exact;
    return Resolve(name, false);
}

std::string ResolvePathForWrite(std::string_view name)
{
    if (name.empty())
        return {};
    std::string exact = ToSlashPath(name);
    if (Exists(exact))
        return exact;
    return Resolve(name, true);
}

bool MatchNamePattern(std::string_view name, std::string_view pattern)
{
    if (pattern == "*.*")
        return true;
    // Iterative wildcard match with one backtrack point for the last '*'.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<FolderEntry> ListFolder(std::string_view folder, std::string_view pattern)
{
    std::vector<FolderEntry> out;
    std::string path = folder.empty() ? std::string(".") : ResolvePathForRead(folder);
    if (path.empty())
        return out;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec)
        return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::string name = it->path().filename().string();
        if (name == "." || name == ".." || !MatchNamePattern(name, pattern))
            continue;
        std::error_code typeError;
        out.push_back({std::move(name), it->is_directory(typeError)});
    }
    std::sort(out.begin(), out.end(),
        [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return out;
}

FILE* OpenResolvedFile(std::string_view name, const char* mode)
{
    if (!mode || !*mode || name.empty())
        return nullptr;
    std::string plainMode;
    for (const char* m = mode; *m; ++m)
        if (*m != 't')
            plainMode += (m == mode) ? LowerAscii(*m) : *m;
    if (plainMode.empty())
        return nullptr;
    bool reading = plainMode[0] == 'r' && plainMode.find('+') == std::string::npos;
    std::string path = reading ? ResolvePathForRead(name) : ResolvePathForWrite(name);
    if (path.empty())
        return nullptr;
    return std::fopen(path.c_str(), plainMode.c_str());
}
