// The strip under the phone after a take: what became of the take (its length, or the reel
// being cut from it stage by stage) and the actions on the take or its reel: retake, share,
// copy the caption or leave review, copy the file, and leave review or show the file in its
// folder. It keeps one flag of its own (the file was copied); everything else is read from the
// take's reel job.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QRectF>
#include <QWidget>

#include "app/reel/reel_maker.h"
#include "app/strip/review_rules.h"

namespace tavo::app {

class ReviewBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 316;
    // `retake` throws the take (and its reel) away and counts down a new one.
    ReviewBarView(Studio& studio, ReelMaker& reels, Take take, std::function<void()> retake, QWidget* parent = nullptr);

    bool copied() const { return copied_; }
    std::optional<ReelMaker::Job> job() const { return reels_.job(take_); }
    std::filesystem::path item() const { return ReviewRules::item(take_, job(), reels_.showReel()); }
    // The bar's height for what it shows now.
    double heightFor() const;
    // Where each of the five controls sits, left to right (the primary one in the middle).
    std::vector<QRectF> controlFrames() const;

    // The actions, as the controls call them.
    void leaveReview();
    void copyItem();
    void primaryAction();
    void press(QPointF p);

    void paint(QPainter& painter) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    double headerHeight() const;
    QStringList headlineLines(const QString& text) const;

    Studio& studio_;
    ReelMaker& reels_;
    Take take_;
    std::function<void()> retake_;
    bool copied_ = false;
};

}  // namespace tavo::app
