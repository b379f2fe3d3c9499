#pragma once
// Inside the window layer: the windows made by CreateMainWindow.
#include <vector>

#include "platform/window/Messages.h"

namespace platform::window::detail {

// Windows from creation until DestroyWindow, in creation order.
std::vector<WindowHandle> LiveWindows();

} // namespace platform::window::detail
