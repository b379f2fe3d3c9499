#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex g_faultLock;
FileWriteFault g_fault;

FileWriteFault CurrentFault()
{
    std::lock_guard<std::mutex> lock(g_faultLock);
    return g_fault;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Fail(std::string* error, const char* what, int code)
{
    if (error)
        *error = std::string(what) + ": " + std::strerror(code);
    return false;
}

// Every byte written, retrying short writes and interrupted calls.
bool WriteAll(int fd, std::string_view data, const FileWriteFault& fault, int& code)
{
    size_t done = 0;
    while (done < data.size()) {
        size_t chunk = data.size() - done;
        if (fault.failAfterBytes >= 0) {
            const auto room = static_cast<int64_t>(fault.failAfterBytes) - static_cast<int64_t>(done);
            if (room <= 0) {
                code = ENOSPC;
                return false;
            }
            chunk = std::min(chunk, static_cast<size_t>(room));
        }
        const ssize_t n = ::write(fd, data.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void SetFileWriteFault(const FileWriteFault& fault)
{
    std::lock_guard<std::mutex> lock(g_faultLock);
    g_fault = fault;
}

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error)
{
    if (path.empty())
        return Fail(error, "no file name", EINVAL);
    const FileWriteFault fault = CurrentFault();
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(error, "cannot create the temporary file", errno);
    int code = 0;
    bool ok = WriteAll(fd, data, fault, code);
    const char* what = "cannot write";
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        code = errno;
        what = "cannot flush";
    }
    // The close can report a deferred write error (a full disk on a network file system).
    const int closed = ::close(fd);
    if (ok && (closed != 0 || fault.failClose)) {
        ok = false;
        code = closed != 0 ? errno : EIO;
        what = "cannot close";
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
        what = "cannot replace the file";
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return Fail(error, what, code);
    }
    // The rename itself reaches the disk with its folder.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace platform
