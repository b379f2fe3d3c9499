/*
 * Finds, runs, starts, stops and measures other programs through posix_spawn and /proc. One path
 * runs a program to its end, feeding it text and collecting what it prints; the other starts it in
 * the background and hands back a process id. That id stays the caller's to pass on for measuring
 * or stopping, and both of those may reap the process, after which the id no longer belongs to it.
 * Failures come back as return values, not exceptions, when a program cannot be found or started.
 */
#include "platform/ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

bool IsExecutable(const std::string& path)
{
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    // Marking the descriptor closed makes a second call do nothing, where a repeated close could
    // hit a number already reused.
    fd = -1;
}

// Writes everything, with SIGPIPE held back: a program that exits without reading its
// input must not end ours.
void WriteAll(int fd, const std::string& text)
{
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The mask is changed for this thread only, and the old one is put back at the end.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A broken pipe ends the writing quietly; the program's output and exit code are still
        // collected by the caller.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE raised by the write is still pending and would strike as soon as the mask is
    // restored, so it is taken off first. The zero timeout keeps this from waiting.
    if (sigismember(&pending, SIGPIPE)) {
        const timespec zero{};
        sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

std::string FindProgram(const std::string& name, const std::vector<std::string>& extraDirs)
{
    if (name.empty())
        return {};
    // A name with a slash is a path already and is not searched for, as in a shell.
    if (name.find('/') != std::string::npos)
        return IsExecutable(name) ? name : std::string();
    std::vector<std::string> dirs;
    if (const char* path = getenv("PATH")) {
        std::string all = path;
        size_t start = 0;
        // The test includes the end of the text so that a trailing colon yields one more, empty
        // entry. Empty entries mean the current folder: "/usr/bin::/bin" gives "/usr/bin", "." and
        // "/bin".
        while (start <= all.size()) {
            const size_t end = all.find(':', start);
            const std::string dir =
                all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            dirs.push_back(dir.empty() ? "." : dir);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    // The extra folders come last, so a program on PATH wins over one of the same name there.
    dirs.insert(dirs.end(), extraDirs.begin(), extraDirs.end());
    for (const std::string& dir : dirs) {
        const std::string candidate = dir + "/" + name;
        if (IsExecutable(candidate))
            return candidate;
    }
    return {};
}

bool RunProgram(const std::string& path, const std::vector<std::string>& args,
                const std::string& input, ProgramResult& result)
{
    result = ProgramResult{};
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps these ends out of programs that other threads start meanwhile; the
    // copies made by dup2 below do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        CloseIfOpen(in[0]);
        CloseIfOpen(in[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Errors share the output pipe, so result.output holds both streams in the order written.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The array points into path and args, which must outlive the spawn, and ends with the null
    // that exec expects.
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error code itself and does not search PATH, so path has to be
    // resolved beforehand.
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CloseIfOpen(in[0]);
    // Our copy of the write end must go, or the read loop below would never see the end of the
    // output.
    CloseIfOpen(out[1]);
    if (spawned != 0) {
        CloseIfOpen(in[1]);
        CloseIfOpen(out[0]);
        return false;
    }

    WriteAll(in[1], input);
    // Closing the pipe is what tells the program that its input has ended.
    CloseIfOpen(in[1]);

    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    CloseIfOpen(out[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal reports -1. The true below means only that it was started;
    // success is for the caller to judge from exitCode.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

int StartProgram(const std::string& path, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment, const std::string& folder)
{
    // Added entries go first, then the inherited ones whose names they do not replace.
    std::vector<std::string> entries = environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string line = *entry;
        // The equals sign stays in the name, so an added "PATH=/bin" replaces PATH but not
        // PATHEXT.
        const std::string name = line.substr(0, line.find('=') + 1);
        bool replaced = false;
        for (const std::string& added : environment)
            replaced = replaced || added.compare(0, name.size(), name) == 0;
        if (!replaced)
            entries.push_back(line);
    }
    // Pointers are taken only once entries is complete, since growing the vector could move its
    // strings.
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Only the standard three: no descriptor of ours (log, sockets, sound) goes along.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The folder changes in the child alone. It does so before the exec, so a relative program
    // path is looked up from there.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? static_cast<int>(pid) : -1;
}

void StopProgram(int pid)
{
    // Zero and negative ids address whole process groups, or everything we may signal, so they
    // must not reach kill.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // The program gets 100 waits of 10 ms, about a second, to end by itself; a successful waitpid
    // also reaps it.
    for (int tries = 0; tries < 100; ++tries) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // SIGKILL cannot be caught or ignored, so the blocking wait that follows can reap the process.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool ProgramUsage(int pid, double& cpuSeconds, long& residentKiB)
{
    // The check also reaps a program that has ended, so its id should not be used again after
    // that.
    if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The command name in brackets may hold blanks: the fields follow its closing one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    // Skipping the bracket and the blank makes the first field read number 3, the state, which is
    // why the count starts there.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        // A zombie has ended and only waits to be reaped, so it counts as not running.
        if (index == 3 && field == "Z")
            return false;
        if (index == 14)
            user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    // Fields 14 and 15 are user and system time in clock ticks: 250 and 50 at 100 ticks a second
    // make 3.0. This is the total since the start, so a load figure needs the difference of two
    // calls.
    cpuSeconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    residentKiB = 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // atol skips the blanks after the label and stops at the unit. Without such a line the
            // result stays 0.
            residentKiB = std::atol(line.c_str() + 6);
            break;
        }
    }
    return true;
}

} // namespace platform
