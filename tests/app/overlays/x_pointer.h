// Real pointer input on the X server for tests, through XTest, and the windows' stacking, kept apart from Qt headers
// (Xlib's macros clash with them).
#pragma once

#include <vector>

namespace tavo::app::testing {

class XPointer {
public:
    XPointer();  // opens $DISPLAY; ok() tells whether it did
    ~XPointer();
    XPointer(const XPointer&) = delete;
    XPointer& operator=(const XPointer&) = delete;
    bool ok() const { return display_ != nullptr; }
    // Moves the pointer to (x, y) on the root window.
    void move(int x, int y);
    // Moves the pointer to (x, y) on the root window and presses and releases the left button.
    void click(int x, int y);
    // The root window's children, back to front.
    std::vector<unsigned long> stacking();

private:
    void* display_ = nullptr;
};

}  // namespace tavo::app::testing
