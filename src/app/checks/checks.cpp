#include "app/checks/checks.h"

#include <cstdlib>

#include <QApplication>

#include "app/checks/render_check.h"
#include "app/checks/ui_check.h"

namespace tavo::app::Checks {

namespace {

bool isSet(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

std::optional<int> runIfAsked(int& argc, char** argv) {
    if (!isSet("TAVO_BENCH") && !isSet("TAVO_UI_TEST") && !isSet("TAVO_RENDER_TEST")) return std::nullopt;
    // The checks draw into pictures only: without a display they run on Qt's offscreen platform.
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavo");
    if (isSet("TAVO_BENCH")) return RenderCheck::bench();
    if (isSet("TAVO_UI_TEST")) return UiCheck::run(std::getenv("TAVO_UI_TEST"));
    return RenderCheck::run(std::getenv("TAVO_RENDER_TEST"));
}

}  // namespace tavo::app::Checks
