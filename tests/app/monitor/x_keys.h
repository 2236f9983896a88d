// Real key presses on the X server for tests, through XTest, kept apart from Qt headers (Xlib's
// macros clash with them).
#pragma once

#include <string>

namespace tavo::app::testing {

class XKeys {
public:
    XKeys();  // opens $DISPLAY; ok() tells whether it did
    ~XKeys();
    XKeys(const XKeys&) = delete;
    XKeys& operator=(const XKeys&) = delete;
    bool ok() const { return display_ != nullptr; }
    // Presses and releases the keys of the lower-case letters and spaces of `text`.
    void type(const std::string& text);

private:
    void* display_ = nullptr;
};

}  // namespace tavo::app::testing
