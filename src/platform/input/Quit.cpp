#include "platform/input/Quit.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <semaphore.h>
#include <unistd.h>

namespace platform {

namespace {
std::atomic<bool> g_quit{false};
std::atomic<int> g_exitCode{0};
// Set from a signal handler: must stay lock-free.
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The deadline after a signal: the handler wakes a thread that ends the process when
// the main thread has not ended it in time.
sem_t g_deadlineWake;
std::atomic<bool> g_deadlineArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnQuitSignal(int)
{
    g_signalled.store(true);
    if (g_deadlineArmed.load())
        sem_post(&g_deadlineWake); // async-signal-safe
}
} // namespace

void PostQuitMessage(int exitCode)
{
    g_exitCode.store(exitCode);
    g_quit.store(true);
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }
}

bool QuitRequested()
{
    return g_quit.load();
}

int QuitExitCode()
{
    return g_exitCode.load();
}

void ClearQuitRequest()
{
    g_quit.store(false);
    g_exitCode.store(0);
}

void InstallQuitSignals()
{
    // The window system would turn the signals into quit events that nobody reads while
    // a script runs.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ArmQuitDeadline(std::chrono::milliseconds grace, int exitCode)
{
    if (g_deadlineArmed.exchange(true))
        return;
    sem_init(&g_deadlineWake, 0, 0);
    std::thread([grace, exitCode]() {
        while (sem_wait(&g_deadlineWake) != 0) {
        }
        std::this_thread::sleep_for(grace);
        // The main thread is stuck (a library call that never returns): the log is
        // written line by line and the settings as they change, so nothing is lost.
        static const char kWhy[] = "torvane: still running after the signal; ended without a clean shutdown\n";
        const ssize_t written = write(2, kWhy, sizeof kWhy - 1);
        (void)written;
        _exit(exitCode);
    }).detach();
}

bool QuitSignalled()
{
    return g_signalled.load();
}

bool TakeQuitSignal()
{
    return g_signalled.exchange(false);
}

bool QuitPending()
{
    return QuitRequested() || QuitSignalled();
}

} // namespace platform
