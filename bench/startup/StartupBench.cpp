// startup-bench [--runs N] [--display :N] [--program PATH] [--film] [-- ARGS...]
//
// Start-up time of the program: it is started N times (10 by default) in a temporary
// folder that holds data/ and the generated content, each time from a fresh log. The
// program logs the steady clock's time with its first drawn frame, the main menu over
// the logo ("Engine: First frame drawn at <seconds> s"); the bench takes the same clock
// just before it starts the process, so each figure runs from process start (exec and
// loading included) to that frame. Then the program is asked to end (SIGTERM) and
// waited for. One run before the measured ones warms the file cache and leaves the
// console font image in the folder, as a second start of the game would find it.
// Prints each run, then the mean, the minimum and the maximum.
// The intro film (video/intro.avi, five seconds before the menu) is left out of the
// folder, as a player who clicks it away sees it: the figure is the program's own start.
// --film keeps it, and the figure then holds the whole film.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchSupport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kFrameLine = "Engine: First frame drawn at ";
constexpr auto kRunLimit = std::chrono::seconds(60);
constexpr auto kExitLimit = std::chrono::seconds(15);

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The time the log's first-frame line gives; nothing while the line is not there.
std::optional<double> FrameTime(const fs::path& log)
{
    std::ifstream in(log, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(kFrameLine);
        if (at == std::string::npos)
            continue;
        const char* number = line.c_str() + at + std::strlen(kFrameLine);
        char* end = nullptr;
        const double seconds = std::strtod(number, &end);
        if (end != number)
            return seconds;
    }
    return std::nullopt;
}

// Waits for the child; false when it is still running after the limit.
bool WaitFor(pid_t pid, std::chrono::steady_clock::duration limit, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct Run {
    bool ok = false;
    double seconds = 0.0;
    std::string failure;
};

// One start of the program: the seconds to its first frame.
Run StartOnce(const std::string& program, const std::vector<std::string>& arguments, const fs::path& folder)
{
    Run run;
    const fs::path log = folder / "log.txt";
    std::error_code ignored;
    fs::remove(log, ignored);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child's output goes to files in the folder, so that it never blocks on a pipe.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (folder / "stdout.txt").string(), err = (folder / "errors.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    pid_t pid = 0;
    const double start = SteadySeconds();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.failure = std::string("cannot start the program: ") + std::strerror(spawned);
        return run;
    }

    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    std::optional<double> frame;
    while (!(frame = FrameTime(log)) && std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            frame = FrameTime(log);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ended) {
        kill(pid, SIGTERM);
        if (!WaitFor(pid, kExitLimit, status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (frame)
                std::fprintf(stderr, "startup-bench: the program did not end on SIGTERM\n");
        }
    }
    if (!frame) {
        std::ostringstream reason;
        reason << (ended ? "the program ended" : "no frame within the time limit") << " without the line \""
               << kFrameLine << "\"";
        if (ended && WIFEXITED(status))
            reason << " (exit code " << WEXITSTATUS(status) << ")";
        run.failure = reason.str();
        return run;
    }
    run.ok = true;
    run.seconds = *frame - start;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    std::string program = TORVANE_BENCH_PROGRAM;
    std::vector<std::string> arguments;
    bool film = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--display" && i + 1 < argc) {
            setenv("DISPLAY", argv[++i], 1);
        } else if (arg == "--program" && i + 1 < argc) {
            program = fs::absolute(argv[++i]).string();
        } else if (arg == "--film") {
            film = true;
        } else if (arg == "--") {
            arguments.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr, "usage: startup-bench [--runs N] [--display :N] [--program PATH] [--film] [-- ARGS...]\n");
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup-bench: no display (set DISPLAY or pass --display)\n");
        return 2;
    }

    bench::WorkFolder folder("startup-bench");
    if (!folder.Fill(TORVANE_BENCH_DATA, TORVANE_BENCH_CONTENT)) {
        std::fprintf(stderr, "startup-bench: cannot prepare a working folder\n");
        return 1;
    }
    std::error_code ignored;
    if (!film)
        fs::remove(folder.Path() / "video" / "intro.avi", ignored);
    std::printf("startup-bench: %s, display %s, %s\n", program.c_str(), std::getenv("DISPLAY"),
                film ? "with the intro film" : "without the intro film");

    const Run warm = StartOnce(program, arguments, folder.Path());
    if (!warm.ok) {
        std::fprintf(stderr, "startup-bench: %s\n", warm.failure.c_str());
        std::ifstream errors(folder.Path() / "errors.txt");
        std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(errors), {}).c_str());
        return 1;
    }
    std::printf("warm-up  %7.1f ms\n", warm.seconds * 1000.0);

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const Run run = StartOnce(program, arguments, folder.Path());
        if (!run.ok) {
            std::fprintf(stderr, "startup-bench: run %d: %s\n", i + 1, run.failure.c_str());
            return 1;
        }
        times.push_back(run.seconds);
        std::printf("run %-4d %7.1f ms\n", i + 1, run.seconds * 1000.0);
    }
    double sum = 0.0;
    for (double t : times)
        sum += t;
    const auto [least, most] = std::minmax_element(times.begin(), times.end());
    std::printf("start to first frame: mean %.1f ms  min %.1f ms  max %.1f ms  (%zu runs)\n",
                sum / static_cast<double>(times.size()) * 1000.0, *least * 1000.0, *most * 1000.0, times.size());
    return 0;
}
