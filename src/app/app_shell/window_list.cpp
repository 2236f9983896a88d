/*
 * Converts the X server's unhidden client windows to HomeFrame's window form and returns what
 * snapTargets makes of them for the given display.
 */
#include "app/app_shell/window_list.h"

#include "app/app_shell/home_frame.h"
#include "platform/x11_windows/x11_windows.h"

namespace tavo::app::WindowList {

std::vector<Rect> windows(const Rect& displayBounds) {
    std::vector<HomeFrame::Window> all;
    for (const auto& w : X11Windows::clientWindows()) {
        if (w.hidden) continue;
        // Our own and non-normal windows are passed on marked, not skipped: a non-normal one gets
        // 1, a normal one 0.
        all.push_back({Rect{double(w.frame.x), double(w.frame.y), double(w.frame.width), double(w.frame.height)},
                       w.normal ? 0 : 1, w.ours, std::nullopt});
    }
    return HomeFrame::snapTargets(all, displayBounds);
}

}  // namespace tavo::app::WindowList
