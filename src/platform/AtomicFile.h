#pragma once
// Files written whole or not at all: the data goes to a temporary file of its own in the
// same folder ("<name>.<pid>-<random>.tmp"), is flushed to the disk, and then takes the
// place of the file. A failure at any step (a full disk, a write error, a failed close)
// removes the temporary file and leaves the old file as it was; a kill at any instant
// leaves either the old file or the new one, and the temporary a killed writer left is
// removed when the file is next written. Two writers never share a temporary file; a
// symbolic link is written through to its target; a replaced file keeps its permissions.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// False, with the reason in error when given, when the file could not be replaced.
bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr);

// For tests: the next writes through WriteFileAtomically fail as a full disk does, after
// failAfterBytes bytes (-1: never), or at the close; or the process is killed (SIGKILL,
// in a forked child) after killAfterBytes bytes of the data, or with all written and
// flushed just before the file is replaced. Reset with a default fault.
struct FileWriteFault {
    int64_t failAfterBytes = -1;
    bool failClose = false;
    int64_t killAfterBytes = -1;
    bool killBeforeRename = false;
};
void SetFileWriteFault(const FileWriteFault& fault);

// Whether a file can be made in the folder (it is left as it was).
bool CanWriteFolder(const std::string& folder);

} // namespace platform
