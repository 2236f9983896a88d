// The recording app `Tavo`. The test switches in the environment run their check and end the
// process before anything else starts.

#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "app/furniture/cards.h"
#include "app/render_test/render_test.h"

namespace {
bool isSet(const char* name) { return std::getenv(name) != nullptr; }
}  // namespace

int main(int argc, char** argv) {
    const bool check = isSet("TAVO_BENCH") || isSet("TAVO_UI_TEST") || isSet("TAVO_RENDER_TEST");
    // The checks draw into pictures only: without a display they run on Qt's offscreen platform.
    if (check && !isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavo");

    if (isSet("TAVO_BENCH")) return tavo::app::RenderTest::bench();
    if (isSet("TAVO_UI_TEST")) {
        std::fprintf(stderr, "Tavo: the interface check is not built yet\n");
        return 1;
    }
    if (isSet("TAVO_RENDER_TEST")) return tavo::app::RenderTest::run(std::getenv("TAVO_RENDER_TEST"));

    // A relaunched instance starts once the one it replaces has gone, so the hot key is free.
    tavo::app::Relaunch::awaitPredecessor(QCoreApplication::arguments());
    std::fprintf(stderr, "Tavo: the studio is not built yet\n");
    return 1;
}
