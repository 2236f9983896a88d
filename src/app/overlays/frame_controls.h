// What the viewfinder and its frame view need of the capture frame: where it is and its
// operations. StudioFrame implements this; tests give a fake. Rectangles and points are in the
// display's points with the origin at the display's top-left corner and y growing downward.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>

#include "app/model/studio.h"

namespace tavo::app {

class FrameControls : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FrameControls() override = default;

    virtual Studio& studio() = 0;
    // The capture frame the user set.
    virtual QRectF home() const = 0;
    // The frame being captured now: the live crop while recording without a drag, else home.
    virtual QRectF live() const = 0;
    virtual bool dragging() const = 0;
    virtual void setDragging(bool dragging) = 0;
    // Height of a frame whose 14-point text reads at 11.5 phone points.
    virtual double idealHeight() const = 0;

    // Finds the action and glides the frame around it (also starts the bracket pulse).
    virtual void suggest() = 0;
    // Leaves the studio.
    virtual void close() = 0;
    // Toggles between the readable size and the frame before it.
    virtual void zoomFrame() = 0;
    virtual void beginDrag() = 0;
    // Moves the home frame toward `wanted` (snapped and clamped by the implementation).
    virtual void drag(const QRectF& wanted) = 0;
    // Resizes between a fixed corner and where the dragged corner should go.
    virtual void resize(QPointF anchor, QPointF toward) = 0;
    // Scales the home frame about its centre.
    virtual void scale(double factor) = 0;
    virtual void saveHome() = 0;
};

}  // namespace tavo::app
