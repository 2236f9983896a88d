// What the studio chrome (island, title bar, compact bar, cards) and the deck ask of the
// recording controller: the studio it drives and the operations their buttons call. The studio
// session implements this by calling the controller; tests give a stand-in that records the calls.
#pragma once

#include <QObject>

#include "app/model/studio.h"

namespace tavo::app {

class StudioActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StudioActions() override = default;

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
