#include "platform/input/Quit.h"

#include <SDL.h>

#include <atomic>
#include <csignal>

namespace platform {

namespace {
std::atomic<bool> g_quit{false};
std::atomic<int> g_exitCode{0};
// Set from a signal handler: must stay lock-free.
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnQuitSignal(int)
{
    g_signalled.store(true);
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
