#include "platform/input/Quit.h"

#include <SDL.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> g_quit{false};
std::atomic<int> g_exitCode{0};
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

} // namespace platform
