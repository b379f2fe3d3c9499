#pragma once
// Files written whole or not at all: the data goes to "<path>.tmp" in the same folder,
// is flushed to the disk, and then takes the place of the file. A failure at any step
// (a full disk, a write error, a failed close) removes the temporary file and leaves the
// old file as it was; a kill at any instant leaves either the old file or the new one.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// False, with the reason in error when given, when the file could not be replaced.
bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr);

// For tests: the next writes through WriteFileAtomically fail as a full disk does, after
// failAfterBytes bytes (-1: never), or at the close. Reset with a default fault.
struct FileWriteFault {
    int64_t failAfterBytes = -1;
    bool failClose = false;
};
void SetFileWriteFault(const FileWriteFault& fault);

} // namespace platform
