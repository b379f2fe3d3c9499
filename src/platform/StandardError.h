#pragma once

namespace platform {

// Sends the process's standard error (the C stream and descriptor 2) into the file,
// created or truncated. When the file cannot be opened nothing changes and the answer
// is false; the old stream is never closed first.
bool RedirectStandardError(const char* path);

// Writes the text to the standard error the process was started with, also after a
// redirection (the first one keeps a copy of it).
void WriteOriginalStandardError(const char* text);

} // namespace platform
