// The platform chrome: a read-only mock of what Instagram Reels, TikTok or YouTube Shorts lay
// over a portrait video (title bar, action column, user row, caption, music line), drawn over the
// phone's picture so the creator sees what the platform will cover. Geometry is in canvas pixels
// of the 1080 × 1920 frame scaled by the offered width ÷ 1080; the height is never read.
#pragma once

#include <QWidget>

#include "app/model/prefs.h"
#include "app/theme/paint_cache.h"

namespace tavo::app {

namespace PlatformMock {
// Draws the platform's mock at the painter's origin for an area `width` points wide; `none`
// draws nothing.
void paint(QPainter& painter, Platform platform, double width);
}  // namespace PlatformMock

// The chrome as a view that lets every pointer event through.
class PlatformMockView : public QWidget {
    Q_OBJECT
public:
    explicit PlatformMockView(QWidget* parent = nullptr);
    Platform platform() const { return platform_; }
    void setPlatform(Platform platform);
    // How strongly the chrome shows over the picture (0 to 1).
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Platform platform_ = Platform::reels;
    double opacity_ = 1;
    PaintCache cache_;  // the chrome looks the same while the picture beneath it changes
};

}  // namespace tavo::app
