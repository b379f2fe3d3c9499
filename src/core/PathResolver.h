#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Data names come in the Windows spelling: '\' or '/' as separators, any letter case.
// These map them onto the disk, relative to the working folder.

// Both separators as '/'. Nothing else changes.
std::string ToSlashPath(std::string_view name);

// The path of an existing file or folder for name: the exact spelling when it exists,
// else each component matched without regard to case. Empty when there is none.
std::string ResolvePathForRead(std::string_view name);

// The path to write name to: an existing file (or folder) of the same name in another
// letter case is reused, folders included; whatever does not exist yet is spelled as
// given, with '/' as separator.
std::string ResolvePathForWrite(std::string_view name);

struct FolderEntry {
    std::string name; // as spelled on disk
    bool isFolder = false;
};

// The entries of a folder (found case-blind) whose names match pattern ('*' and '?',
// case-blind; "*.*" matches every name), sorted by name. "." and ".." are left out.
// Empty when the folder does not exist.
std::vector<FolderEntry> ListFolder(std::string_view folder, std::string_view pattern = "*");

// Case-blind wildcard match of one name ('*' any run, '?' one character).
bool MatchNamePattern(std::string_view name, std::string_view pattern);

// A name from outside (a script, a network line) that stays inside the working folder:
// not empty, not absolute (no leading separator, no drive colon), no ".." component.
bool IsSafeRelativePath(std::string_view name);

// fopen through the resolver: modes beginning with 'r' (without '+') resolve for
// reading, every other mode for writing. A 't' in the mode is dropped.
FILE* OpenResolvedFile(std::string_view name, const char* mode);
