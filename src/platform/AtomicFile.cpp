#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <random>
#include <cstdio>
#include <vector>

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
        if (fault.killAfterBytes >= 0) {
            const auto room = static_cast<int64_t>(fault.killAfterBytes) - static_cast<int64_t>(done);
            if (room <= 0)
                ::raise(SIGKILL);
            chunk = std::min(chunk, static_cast<size_t>(room));
        }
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

namespace {

constexpr int kMaxLinks = 40;
constexpr const char* kTemporaryEnd = ".tmp";

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names: a symbolic link is followed to its target (which need not exist
// yet), so that the link stays a link.
std::string FollowLinks(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0)
            return current;
        target.resize(static_cast<size_t>(n));
        current = target.front() == '/' ? target : FolderOf(current) + "/" + target;
    }
    return current;
}

// "<name>.<pid>-<random>.tmp": unique to this write, and telling whose it is.
std::string TemporaryName(const std::string& path)
{
    static std::atomic<uint32_t> sequence{0};
    thread_local std::mt19937 random{std::random_device{}()};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d-%08x%04x%s", static_cast<int>(::getpid()),
                  static_cast<unsigned>(random()), static_cast<unsigned>(sequence++ & 0xFFFFu), kTemporaryEnd);
    return path + suffix;
}

// Whether a folder entry is a temporary file of ours whose writer has gone: the process
// named in it no longer runs. "<name>.tmp" is what earlier versions left.
bool IsStaleTemporary(const std::string& entry, const std::string& name)
{
    if (entry == name + kTemporaryEnd)
        return true;
    const std::string end = kTemporaryEnd;
    if (entry.size() <= name.size() + 1 + end.size() || entry.compare(0, name.size() + 1, name + ".") != 0 ||
        entry.compare(entry.size() - end.size(), end.size(), end) != 0)
        return false;
    const char* first = entry.data() + name.size() + 1;
    const char* last = entry.data() + entry.size() - end.size();
    int pid = 0;
    const auto [stop, failure] = std::from_chars(first, last, pid);
    if (failure != std::errc() || stop == last || *stop != '-' || pid <= 0)
        return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Temporaries of this file that a killed writer left behind.
void RemoveStaleTemporaries(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string name = NameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsStaleTemporary(entry->d_name, name))
            stale.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& file : stale)
        ::unlink(file.c_str());
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error)
{
    if (path.empty())
        return Fail(error, "no file name", EINVAL);
    const FileWriteFault fault = CurrentFault();
    // Through a link to its target, the temporary beside the target.
    const std::string target = FollowLinks(path);
    RemoveStaleTemporaries(target);
    const std::string temporary = TemporaryName(target);
    // New files get the usual mode less the umask; a replaced file keeps its own.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(error, "cannot create the temporary file", errno);
    int code = 0;
    bool ok = true;
    const char* what = "cannot write";
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
        ok = false;
        code = errno;
        what = "cannot keep the file's permissions";
    }
    ok = ok && WriteAll(fd, data, fault, code);
    if (ok && fault.killAfterBytes >= 0 && static_cast<size_t>(fault.killAfterBytes) >= data.size())
        ::raise(SIGKILL); // every byte written, nothing flushed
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
    if (ok && fault.killBeforeRename)
        ::raise(SIGKILL);
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        code = errno;
        what = "cannot replace the file";
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return Fail(error, what, code);
    }
    // The rename itself reaches the disk with its folder.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool CanWriteFolder(const std::string& folder)
{
    // An unnamed file that is never linked in: nothing is left behind.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return false;
    // A file system without unnamed files: a named one, removed at once.
    const std::string probe = TemporaryName(folder + "/.write-probe");
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

} // namespace platform
