/*
 * Turns a name with either separator and any letter case into a path on the disk, and lists
 * folders and opens files by such names. A lookup first tries the name as spelled, with only the
 * separators changed. When that misses, Split cuts the name into components and ResolveFrom walks
 * down the folders, matching them case-blind through FindNoCase. A lookup for reading gives an
 * empty string when the walk stops short, while one for writing keeps the deepest branch and
 * appends the rest. Nothing is cached between calls, so a lookup sees the disk as it is at that
 * moment.
 */
#include "core/PathResolver.h"

#include "core/AsciiCase.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path)
{
    // With an error_code the call does not throw: a path that cannot be examined counts as absent.
    std::error_code ec;
    return fs::exists(path, ec);
}

struct SplitPath {
    bool absolute = false;
    std::vector<std::string> parts;
};

// Empty pieces vanish, so "\Maps//a.txt" gives absolute with the parts "Maps" and "a.txt", and a
// trailing separator adds nothing.
SplitPath Split(std::string_view name)
{
    SplitPath out;
    out.absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                out.parts.push_back(std::move(part));
            // A moved-from string has no specified content, so it must be cleared before the next
            // component is collected.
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
    // Keeps the root from doubling its separator: "/" and "Data" give "/Data".
    if (base.back() == '/')
        return base + part;
    return base + '/' + part;
}

// The entries of folder whose names equal part without regard to case, the exact
// spelling first, then in name order.
std::vector<std::string> FindNoCase(const std::string& folder, const std::string& part)
{
    std::vector<std::string> found;
    std::error_code ec;
    // An empty folder means the working folder. It is listed as ".", but the base stays empty, so
    // results carry no "./" in front.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec)
        return found;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::string name = it->path().filename().string();
        if (EqualNoCase(name, part))
            found.push_back(std::move(name));
    }
    std::sort(found.begin(), found.end(), [&part](const std::string& a, const std::string& b) {
        if ((a == part) != (b == part))
            return a == part;
        return a < b;
    });
    return found;
}

// Depth-first over the case-blind matches of each component, so that two folders whose
// names differ in case only are both searched. Returns how many components matched along
// the deepest branch (the first such branch, exact spellings first) and that branch in
// path; all of them means the whole name resolved.
size_t ResolveFrom(const std::string& base, const std::vector<std::string>& parts, size_t index,
                   std::string& path)
{
    // Set before the search, so that when nothing matches below, the caller still learns the
    // folder reached.
    path = base;
    if (index == parts.size())
        return index;
    const std::string& part = parts[index];
    // A directory listing leaves these two out, so they could never match by name. They are taken
    // as given and count as matched.
    if (part == "." || part == "..")
        return ResolveFrom(Join(base, part), parts, index + 1, path);
    size_t best = index;
    for (const std::string& match : FindNoCase(base, part)) {
        std::string branch;
        const size_t matched = ResolveFrom(Join(base, match), parts, index + 1, branch);
        // The strict comparison lets the first of equally deep branches win. For Data/Maps/a.txt,
        // a "Data" without Maps scores 1, and a "DATA" holding "maps" but no such file scores 2
        // and replaces it.
        if (matched > best) {
            best = matched;
            path = std::move(branch);
            if (best == parts.size())
                break;
        }
    }
    return best;
}

// Each component is taken as spelled when that leads to the file, else matched
// case-blind. With keepMissing, a name that does not resolve whole follows its deepest
// existing folder and appends the rest as given; without, it gives "".
std::string Resolve(std::string_view name, bool keepMissing)
{
    SplitPath split = Split(name);
    std::string path;
    const size_t matched = ResolveFrom(split.absolute ? "/" : "", split.parts, 0, path);
    if (matched == split.parts.size())
        return path;
    if (!keepMissing)
        return {};
    // With only "save" on disk, "Save\New\a.sav" matches one component and becomes
    // "save/New/a.sav". The missing folder is not created here.
    for (size_t i = matched; i < split.parts.size(); ++i)
        path = Join(path, split.parts[i]);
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
    // The exact spelling costs one query, where the case-blind walk has to list folders.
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
    // Handled apart because the loop below would demand a dot, and a name such as "README" has
    // none.
    if (pattern == "*.*")
        return true;
    // Iterative wildcard match with one backtrack point for the last '*'.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for no characters. Its place and the name position are kept
            // for a retry.
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last star takes one more character and the pattern restarts behind
            // it. For "aab" against "*ab", 'b' fails against the second 'a', the star takes the
            // first 'a', and "ab" then matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, which match nothing.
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
        // Separate from ec, so that an entry whose type cannot be read is listed as a non-folder
        // and the walk goes on.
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
    // "Wt" becomes "w": only the first letter is lowered.
    std::string plainMode;
    for (const char* m = mode; *m; ++m)
        if (*m != 't')
            plainMode += (m == mode) ? LowerAscii(*m) : *m;
    if (plainMode.empty())
        return nullptr;
    // "r+" may write, so it takes the write path. A missing file still fails there, because fopen
    // does not create one in that mode.
    bool reading = plainMode[0] == 'r' && plainMode.find('+') == std::string::npos;
    std::string path = reading ? ResolvePathForRead(name) : ResolvePathForWrite(name);
    if (path.empty())
        return nullptr;
    return std::fopen(path.c_str(), plainMode.c_str());
}

bool IsSafeRelativePath(std::string_view name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string_view::npos)
        return false;
    size_t start = 0;
    // The test is on text alone and on whole components: "a/../b" is refused, "a..b" passes. The
    // last component sets start to size + 1, which ends the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}
