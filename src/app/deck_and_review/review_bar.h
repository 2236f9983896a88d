// The strip under the phone after a take: what became of the take (its length, or the reel
// being cut from it stage by stage) and the actions on the take or its reel: retake, share,
// copy the caption or leave review, copy the file, and leave review or show the file in its
// folder. It keeps one flag of its own (the file was copied); everything else is read from the
// take's reel job.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include "app/deck_and_review/review_rules.h"
#include "app/reel/reel_maker.h"

namespace tavo::app {

class ReviewBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 316;
    // `retake` throws the take (and its reel) away and counts down a new one; `unshown` says that
    // no program could show the file in its folder (the studio's notice).
    ReviewBarView(Studio& studio, ReelMaker& reels, Take take, std::function<void()> retake,
                  std::function<void(const std::string&)> unshown = {}, QWidget* parent = nullptr);

    bool copied() const { return copied_; }
    std::optional<ReelMaker::Job> job() const { return reels_.job(take_); }
    std::filesystem::path item() const { return ReviewRules::item(take_, job(), reels_.showReel()); }
    // The bar's height for what it shows now (where a change is going).
    double heightFor() const;
    // The height while a change plays: it moves on the studio's spring.
    double shownHeight() const;
    // Where each of the five controls sits, left to right (the primary one in the middle).
    std::vector<QRectF> controlFrames() const;

    // The actions, as the controls call them.
    void leaveReview();
    void copyItem();
    void primaryAction();
    void press(QPointF p);

    void paint(QPainter& painter) const;
    QSize sizeHint() const override;

    // The movements, null when none runs: a change of the job (header, height and middle control,
    // on the studio's spring), the progress capsule's bar (ease-out, 0.6 s) and the symbols of
    // the circle controls (replaced, on the default spring).
    QVariantAnimation* changeMotion() const { return changeMotion_; }
    QVariantAnimation* barMotion() const { return barMotion_; }
    QVariantAnimation* symbolMotion() const { return symbolMotion_; }
    // The width of the progress capsule's bar as drawn now.
    double shownBarWidth() const;

    // The flag's line under a ready reel's summary, wrapped onto a second line, that cut at the tail.
    QStringList flagLines(const QString& text) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // What the bar shows for one state of the job.
    struct Look {
        std::optional<ReelMaker::Job> job;
        bool showReel = false;
        double height = 0;
        bool operator==(const Look&) const = default;
    };
    void refresh();
    double headerHeight(const std::optional<ReelMaker::Job>& job, bool showReel) const;
    double rowTop(const Look& look) const;
    std::vector<QRectF> framesFor(const std::optional<ReelMaker::Job>& job, double top) const;
    void paintHeader(QPainter& p, const ReviewRules::Header& h, double firstOpacity, double restOpacity) const;
    void paintPrimary(QPainter& p, const Look& look, ReviewRules::Primary primary, double opacity, double scale) const;
    std::array<std::string, 4> symbols() const;
    QStringList headlineLines(const QString& text) const;

    Studio& studio_;
    ReelMaker& reels_;
    Take take_;
    std::function<void()> retake_;
    std::function<void(const std::string&)> unshown_;
    bool copied_ = false;

    Look from_, to_;     // the change plays from one to the other
    double change_ = 1;  // progress of the change
    QPointer<QVariantAnimation> changeMotion_;
    double barFrom_ = 40, barTo_ = 40, barProgress_ = 1;
    QPointer<QVariantAnimation> barMotion_;
    std::array<std::string, 4> symbolsFrom_, symbolsTo_;
    double symbolProgress_ = 1;
    QPointer<QVariantAnimation> symbolMotion_;
};

}  // namespace tavo::app
