#include "platform/StandardError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/LastError.h"

namespace platform {

bool RedirectStandardError(const char* path)
{
    if (!path)
        return false;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    std::fflush(stderr);
    const bool moved = dup2(fd, STDERR_FILENO) >= 0;
    if (!moved)
        SetLastErrorFromErrno();
    close(fd);
    return moved;
}

} // namespace platform
