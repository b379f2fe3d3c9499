// peers-bench [--seconds N] [--warmup N] [--arena NAME | --arena all] [--no-peers]
//             [--program PATH --data FOLDER --content FOLDER]
//
// The processor time per shown frame of the whole game program in each arena, side by
// side with the other 3D chess games on Linux when they are installed (dreamchess,
// brutalchess). Every program runs on a private virtual display (Xvfb, 800 x 600) with
// Mesa's software renderer on two threads; a small preloaded library of ours counts the
// frames it presents. After a warm-up (8 s by default) the benchmark reads the program's
// processor time from /proc and the frame count, waits N seconds (12 by default) and
// reads both again. Per program it prints the processor ms per frame, the frames per
// second, the resident memory and, for the arenas, the ratio to the cheaper peer. With
// several arenas the peers run again at the end, and the ratios are given once more
// against the mean of the cheaper peer's two figures, as the machine's speed drifts.
// Our game is started as "torvane --arena NAME" (the player to move) in a temporary
// folder with data/ and the generated content, with its settings kept in that folder;
// --program, --data and --content measure another build of it (an earlier one, say).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "game/ArenaTable.h"
#include "platform/ChildProcess.h"
#include "support/BenchSupport.h"

namespace {

struct Options {
    double seconds = 12.0, warmup = 8.0;
    std::string arena = "all";
    bool peers = true;
    std::string program = TORVANE_GAME_PROGRAM, data = TORVANE_BENCH_DATA, content = TORVANE_BENCH_CONTENT;
};

struct Figures {
    bool ok = false;
    double cpuMsPerFrame = 0.0, fps = 0.0;
    long residentKiB = 0;
};

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A private virtual display on the first free number from 90; stopped with the object.
class VirtualDisplay {
public:
    bool Start()
    {
        const std::string xvfb = platform::FindProgram("Xvfb");
        if (xvfb.empty())
            return false;
        for (int number = 90; number < 140; ++number) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (std::filesystem::exists(socket) || std::filesystem::exists(lock))
                continue;
            m_pid = platform::StartProgram(
                xvfb, {":" + std::to_string(number), "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, "");
            if (m_pid < 0)
                return false;
            for (int wait = 0; wait < 100 && !std::filesystem::exists(socket); ++wait)
                Sleep(0.05);
            if (!std::filesystem::exists(socket)) {
                Stop();
                continue;
            }
            m_name = ":" + std::to_string(number);
            return true;
        }
        return false;
    }
    void Stop()
    {
        platform::StopProgram(m_pid);
        m_pid = -1;
    }
    ~VirtualDisplay() { Stop(); }
    const std::string& Name() const { return m_name; }

private:
    int m_pid = -1;
    std::string m_name;
};

// The shared frame counter the preloaded library increments.
class SwapCounter {
public:
    explicit SwapCounter(const std::filesystem::path& path) : m_path(path.string())
    {
        const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        if (ftruncate(fd, sizeof(uint64_t)) == 0) {
            void* mapped = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED)
                m_counter = static_cast<uint64_t*>(mapped);
        }
        close(fd);
    }
    ~SwapCounter()
    {
        if (m_counter)
            munmap(m_counter, sizeof(uint64_t));
    }
    bool Ok() const { return m_counter != nullptr; }
    uint64_t Read() const { return m_counter ? __atomic_load_n(m_counter, __ATOMIC_RELAXED) : 0; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    uint64_t* m_counter = nullptr;
};

// Keys typed into a program after it has started, through xdotool.
struct Keys {
    double after = 0.0;
    std::vector<std::string> keys;
};

Figures Measure(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                const std::vector<std::string>& extraEnvironment, const Keys& keys, const VirtualDisplay& display,
                const Options& options)
{
    Figures figures;
    const SwapCounter counter(std::filesystem::path(folder) / "swaps");
    if (!counter.Ok())
        return figures;
    std::vector<std::string> environment = {"DISPLAY=" + display.Name(),
                                            "LP_NUM_THREADS=2",
                                            "LIBGL_ALWAYS_SOFTWARE=1",
                                            "GALLIUM_DRIVER=llvmpipe",
                                            "vblank_mode=0",
                                            "SDL_AUDIODRIVER=dummy",
                                            "ALSOFT_DRIVERS=null",
                                            "HOME=" + folder,
                                            "XDG_CONFIG_HOME=" + folder + "/config",
                                            "LD_PRELOAD=" TORVANE_SWAP_LIBRARY,
                                            "TORVANE_SWAP_FILE=" + counter.Path()};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    const int pid = platform::StartProgram(program, args, environment, folder);
    if (pid < 0)
        return figures;
    if (!keys.keys.empty()) {
        Sleep(keys.after);
        const std::string xdotool = platform::FindProgram("xdotool");
        for (const std::string& key : keys.keys) {
            const int typing = platform::StartProgram(xdotool, {"key", "--delay", "200", key},
                                                      {"DISPLAY=" + display.Name()}, "");
            Sleep(0.6);
            platform::StopProgram(typing);
        }
    }
    Sleep(std::max(0.0, options.warmup - (keys.keys.empty() ? 0.0 : keys.after + 0.6 * keys.keys.size())));
    double cpu0 = 0.0, cpu1 = 0.0;
    long resident = 0;
    const uint64_t frames0 = counter.Read();
    const auto start = std::chrono::steady_clock::now();
    if (platform::ProgramUsage(pid, cpu0, resident)) {
        Sleep(options.seconds);
        const uint64_t frames1 = counter.Read();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (platform::ProgramUsage(pid, cpu1, resident) && frames1 > frames0) {
            const double frames = static_cast<double>(frames1 - frames0);
            figures.ok = true;
            figures.cpuMsPerFrame = (cpu1 - cpu0) * 1000.0 / frames;
            figures.fps = frames / wall;
            figures.residentKiB = resident;
        }
    }
    platform::StopProgram(pid);
    return figures;
}

void PrintRow(const char* name, const Figures& figures, double cheaperPeer)
{
    if (!figures.ok) {
        std::printf("%-12s no figures (the program ended early or showed no frames)\n", name);
        return;
    }
    std::printf("%-12s %7.1f ms CPU per frame  %6.1f fps  %6.0f MiB resident", name, figures.cpuMsPerFrame,
                figures.fps, static_cast<double>(figures.residentKiB) / 1024.0);
    if (cheaperPeer > 0.0)
        std::printf("  ratio %.2f", figures.cpuMsPerFrame / cheaperPeer);
    std::printf("\n");
    std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--warmup" && hasValue)
            options.warmup = std::atof(argv[++i]);
        else if (arg == "--arena" && hasValue)
            options.arena = argv[++i];
        else if (arg == "--no-peers")
            options.peers = false;
        else if (arg == "--program" && hasValue)
            options.program = argv[++i];
        else if (arg == "--data" && hasValue)
            options.data = argv[++i];
        else if (arg == "--content" && hasValue)
            options.content = argv[++i];
        else
            return false;
    }
    return options.seconds > 0.0 && options.warmup >= 0.0;
}

// The peers that are installed, each from its own empty home folder, printed as they are
// measured; the cheaper one's processor ms per frame (0 when none was measured).
double MeasurePeers(VirtualDisplay& display, const Options& options)
{
    struct Peer {
        const char* name;
        std::vector<std::string> args;
        Keys keys;
    };
    const Peer peers[] = {
        // Its title menu first: Return opens the new game's choices (human against
        // the computer), a second Return starts it.
        {"dreamchess", {"--width", "800", "--height", "600"}, {4.0, {"Return", "Return"}}},
        // The players as long options: "-l human brutal" leaves it playing itself,
        // its search charged to the frames and its board emptying as pieces fall.
        {"brutalchess", {"-z", "800x600", "--player1=human", "--player2=brutal"}, {}},
    };
    double cheaper = 0.0;
    const bool typing = !platform::FindProgram("xdotool").empty();
    for (const Peer& peer : peers) {
        const std::string path = platform::FindProgram(peer.name, {"/usr/games"});
        if (path.empty()) {
            std::printf("%-12s not installed\n", peer.name);
            continue;
        }
        if (!peer.keys.keys.empty() && !typing) {
            std::printf("%-12s not measured: xdotool is needed to take it past its menu to its board\n", peer.name);
            continue;
        }
        bench::WorkFolder home(std::string("peers-bench-") + peer.name);
        // Their chess engines live beside them.
        const std::string games = "PATH=/usr/games:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "");
        const Figures figures = Measure(path, peer.args, home.Path().string(), {games}, peer.keys, display, options);
        PrintRow(peer.name, figures, 0.0);
        if (figures.ok && (cheaper == 0.0 || figures.cpuMsPerFrame < cheaper))
            cheaper = figures.cpuMsPerFrame;
    }
    return cheaper;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: peers-bench [--seconds N] [--warmup N] [--arena NAME | --arena all] [--no-peers]\n"
                             "                   [--program PATH --data FOLDER --content FOLDER]\n");
        return 2;
    }
    VirtualDisplay display;
    if (!display.Start()) {
        std::fprintf(stderr, "peers-bench: cannot start a virtual display (Xvfb)\n");
        return 1;
    }
    std::printf("peers-bench: display %s, 800 x 600, llvmpipe on 2 threads, %.0f s after %.0f s of warm-up\n",
                display.Name().c_str(), options.seconds, options.warmup);
    std::printf("load average at the start: %s\ngame: %s\n", LoadAverage().c_str(), options.program.c_str());

    const double cheaper = options.peers ? MeasurePeers(display, options) : 0.0;

    std::vector<std::string> arenas;
    for (int32_t i = 0; i < kArenaCount; ++i) {
        const std::string name = GetArena(i)->levelName;
        if (options.arena == "all" || options.arena == name)
            arenas.push_back(name);
    }
    if (arenas.empty()) {
        std::fprintf(stderr, "peers-bench: unknown arena %s\n", options.arena.c_str());
        return 2;
    }
    bench::WorkFolder work("peers-bench");
    if (!work.Fill(options.data, options.content)) {
        std::fprintf(stderr, "peers-bench: cannot fill the working folder\n");
        return 1;
    }
    const std::string folder = work.Path().string();
    const std::vector<std::string> ours = {"TORVANE_SETTINGS=" + folder + "/settings.ini"};
    std::vector<Figures> measured;
    for (const std::string& arena : arenas) {
        measured.push_back(Measure(options.program, {"--arena", arena}, folder, ours, {}, display, options));
        PrintRow(arena.c_str(), measured.back(), cheaper);
    }
    // The machine's speed drifts over the minutes the arenas take: with several arenas the
    // peers run again, and each arena's ratio is taken to the mean of the two runs.
    if (cheaper > 0.0 && arenas.size() > 1) {
        std::printf("the peers again:\n");
        const double after = MeasurePeers(display, options);
        if (after > 0.0) {
            const double mean = (cheaper + after) / 2.0;
            std::printf("ratios to the cheaper peer, the mean of both runs (%.1f ms):\n", mean);
            for (std::size_t i = 0; i < arenas.size(); ++i)
                if (measured[i].ok)
                    std::printf("%-12s %6.2f\n", arenas[i].c_str(), measured[i].cpuMsPerFrame / mean);
        }
    }
    std::printf("load average at the end: %s\n", LoadAverage().c_str());
    return 0;
}
