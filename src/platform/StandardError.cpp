/*
 * Points descriptor 2 at a file and keeps a copy of the descriptor it replaced, through which text
 * can still reach the original standard error.
 */
#include "platform/StandardError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/LastError.h"

namespace platform {

namespace {

// The descriptor standard error had before the first redirection; -1 until then.
int g_originalStandardError = -1;

} // namespace

bool RedirectStandardError(const char* path)
{
    if (!path)
        return false;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // Text still buffered belongs to the old target and must leave before the descriptor changes.
    std::fflush(stderr);
    // Copied on the first call only; a later one would save the previous log file instead. The
    // minimum of 3 keeps the copy clear of the standard descriptors.
    if (g_originalStandardError < 0)
        g_originalStandardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const bool moved = dup2(fd, STDERR_FILENO) >= 0;
    if (!moved)
        SetLastErrorFromErrno();
    close(fd);
    return moved;
}

void WriteOriginalStandardError(const char* text)
{
    if (!text)
        return;
    std::fflush(stderr);
    const int fd = g_originalStandardError >= 0 ? g_originalStandardError : STDERR_FILENO;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        // write may take only part of the text, so the loop goes on with the rest.
        const ssize_t written = write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace platform
