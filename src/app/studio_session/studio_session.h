// The recording chain put together for the app's entry: the screen and camera sources, the
// render loop, the recording controller and the start/stop shortcut, with the takes a crash left
// recovered at launch and a quit that waits for the take being saved. The studio's panels
// (viewfinder, monitor, island) are not part of it: the capture frame is the stored home frame
// of the first display (a first one in its middle), not yet moved by hand.
#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QTimer>

#include "app/capture/camera_source.h"
#include "app/capture/screen_source.h"
#include "app/compositor/compositor.h"
#include "app/engine/engine.h"
#include "app/hot_key/hot_key.h"
#include "app/model/studio.h"
#include "app/render_loop/render_loop.h"

namespace tavo::app {

class StudioSession : public QObject {
    Q_OBJECT
public:
    explicit StudioSession(Studio& studio, QObject* parent = nullptr);
    ~StudioSession() override;

    Engine& engine() { return *engine_; }

    // Recovers leftover takes (and says so), starts capture and the render loop: framing.
    void open();
    // The start/stop shortcut's action for the phase: count down, cancel, stop, or leave review.
    void recordAction();
    // Ends the app once a running take is stopped, written and flattened.
    void quit();

private:
    void publishInputs();

    Studio& studio_;
    Compositor compositor_;
    ScreenSource screen_;
    CameraSource camera_;
    std::unique_ptr<RenderLoop> loop_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<HotKey> startStop_;
    QTimer ticks_;
    bool quitting_ = false;
    bool opened_ = false;  // capture and the render loop have started
};

}  // namespace tavo::app
