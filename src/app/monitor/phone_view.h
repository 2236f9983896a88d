// The phone in the monitor: a phone-shaped body whose 9:16 screen shows the live portrait
// picture, or after a take loops the take (or its finished reel); over it the layout handles,
// the platform's mock interface, the first-run and permission cards, the veils of the countdown,
// of saving and of a paused recording, and at the top the island pill with the recording time.
// The layers are placed by hand on the drawn screen inside the bezel, one over another in an
// order set as the studio changes: a stack over a picture, not a row or a column.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include "app/model/studio.h"
#include "app/monitor/layout_handles.h"
#include "app/monitor/take_player.h"
#include "app/studio_chrome/studio_actions.h"
#include "app/theme/motion.h"
#include "app/theme/paint_cache.h"

namespace tavo::app {

class PlatformMockView;

class PhoneView : public QWidget {
    Q_OBJECT
public:
    static constexpr int phoneWidth = 300, phoneHeight = 524, bezel = 6;
    static constexpr int liveWidth = 288;  // points the live picture is shown across

    explicit PhoneView(StudioActions& actions, QWidget* parent = nullptr);

    // The live picture the render loop composes (any size of 9:16; drawn filling the screen).
    // `changed` bounds its pixels that differ from the picture before (null: all of them), and
    // only the part of the screen that shows them is painted again.
    void setLivePicture(QImage picture, QRect changed = {});
    // Which movie review shows for the take: the finished reel's when there is one to show, else
    // the take's own file. Asked again whenever the take or the phase changes, or on refreshReview.
    std::function<std::optional<std::filesystem::path>(const Take&)> reviewMovie;
    void refreshReview();

    LayoutHandles* handles() const { return handles_; }
    TakePlayer* player() const { return player_; }
    // The movie review shows now, if any.
    std::optional<std::filesystem::path> shownMovie() const;
    // What dragging the picture out carries: the shown movie's file as a link to copy (the take
    // stays in its folder); null when there is none or it cannot be read.
    std::unique_ptr<QMimeData> dragData() const;
    static constexpr Qt::DropActions dragActions = Qt::CopyAction;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void follow();
    void followChrome();
    void tellShownSize();
    void paintPicture(QPainter& p, const QRectF& screen) const;

    StudioActions& actions_;
    Studio& studio_;
    QImage live_;
    LayoutHandles* handles_;
    PlatformMockView* platformMock_;
    QWidget* veils_;
    QWidget* island_;
    QWidget* card_ = nullptr;
    TakePlayer* player_;
    QTimer clock_;
    QPointF pressAt_;
    bool pressed_ = false;
    std::unique_ptr<Motion::Tween> chromeFade_;
    PaintCache chrome_;
    // Per corner of the screen, the share of its pixels the rounded screen covers; at this ratio.
    mutable QImage cornerMasks_[4];
    mutable double cornerRatio_ = 0;
};

}  // namespace tavo::app
