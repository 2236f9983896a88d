// Shared by the overlay tests: one application object for the process, a studio over a private
// defaults file, and a FrameControls stand-in that records the frame operations it is asked for.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "app/model/studio.h"
#include "app/overlays/frame_controls.h"
#include "support/files.h"

namespace tavo::app::testing {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "tavo-overlay-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A studio whose defaults live in a fresh temporary folder; the folders go when the test program
// ends.
inline std::unique_ptr<Studio> makeStudio() {
    static std::vector<std::unique_ptr<tavo::test::TempFolder>> folders;
    const auto& folder = *folders.emplace_back(std::make_unique<tavo::test::TempFolder>("tavo-overlays"));
    return std::make_unique<Studio>(std::make_shared<DefaultsStore>(folder / "defaults.json"));
}

class FakeFrameControls : public FrameControls {
public:
    explicit FakeFrameControls(Studio& studio) : studio_(studio) {}

    Studio& studio() override { return studio_; }
    QRectF home() const override { return home_; }
    QRectF live() const override { return live_ ? *live_ : home_; }
    bool dragging() const override { return dragging_; }
    void setDragging(bool d) override { dragging_ = d; }
    double idealHeight() const override { return ideal_; }

    void suggest() override { calls.push_back("suggest"); }
    void close() override { calls.push_back("close"); }
    void zoomFrame() override { calls.push_back("zoom"); }
    void beginDrag() override {
        calls.push_back("beginDrag");
        dragging_ = true;
    }
    void drag(const QRectF& wanted) override {
        calls.push_back("drag");
        home_ = wanted;
    }
    void resize(QPointF anchor, QPointF toward) override {
        calls.push_back("resize");
        lastAnchor = anchor;
        lastToward = toward;
    }
    void scale(double factor) override {
        calls.push_back("scale");
        factors.push_back(factor);
    }
    void saveHome() override { calls.push_back("saveHome"); }

    QRectF home_{100, 100, 540, 960};
    std::optional<QRectF> live_;
    bool dragging_ = false;
    double ideal_ = 960;
    std::vector<std::string> calls;
    std::vector<double> factors;
    QPointF lastAnchor, lastToward;

private:
    Studio& studio_;
};

}  // namespace tavo::app::testing
