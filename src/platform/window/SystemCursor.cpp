#include "platform/window/SystemCursor.h"

#include <SDL.h>

namespace platform {

CursorHandle LoadArrowCursor()
{
    // SDL frees its cursors when video shuts down, so the cached one dies with it.
    static SDL_Cursor* arrow = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        arrow = nullptr;
        return nullptr;
    }
    if (!arrow)
        arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    return arrow;
}

} // namespace platform
