// What the studio's furniture (island, title bar, compact bar, cards) asks of the recording
// engine: the studio it drives and the operations its buttons call. The engine implements this;
// tests give a stand-in that records the calls.
#pragma once

#include <QObject>

#include "app/model/studio.h"

namespace tavo::app {

class StudioEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StudioEngine() override = default;

    virtual Studio& studio() = 0;

    // From idle, opens the studio (framing); when open, brings the monitor forward.
    virtual void open() = 0;
    // Leaves the studio.
    virtual void close() = 0;
    virtual void beginCountdown() = 0;
    virtual void cancelCountdown() = 0;
    virtual void stopRecording() = 0;
    // Drops the running take and counts down a new one.
    virtual void restartTake() = 0;
    virtual void togglePause() = 0;
    // Shows the compact bar (true) or the phone (false).
    virtual void setCompact(bool compact) = 0;
    // Toggles the capture frame between the readable size and the frame before it.
    virtual void zoomFrame() = 0;
    // Probes screen capture and the camera again and updates the studio's access flags.
    virtual void retryAccess() = 0;
};

}  // namespace tavo::app
