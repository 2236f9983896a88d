// The strip of controls under the phone in every phase but review: the brief field (while
// framing, when reels can be made), the layout picker, the controls row (camera, microphone,
// record, Follow, settings) and a one-line keyboard hint. It keeps no state: what it shows comes
// from the studio through DeckRules, and each control writes one preference or calls the engine.
#pragma once

#include <functional>

#include <QWidget>

#include "app/furniture/studio_engine.h"
#include "app/strip/deck_rules.h"

namespace tavo::app {

class BriefField;

class ControlDeck : public QWidget {
    Q_OBJECT
public:
    struct Wiring {
        bool reelsAvailable = false;
        std::function<void()> resolveMicAccess;  // asks again, or opens the sound settings
        std::function<void(QPoint global)> openSettings;  // the settings menu at the more button
    };
    ControlDeck(StudioEngine& engine, Wiring wiring, QWidget* parent = nullptr);

    bool briefShown() const;
    BriefField* brief() const { return brief_; }
    // Where things are, in the deck's coordinates.
    QRectF layoutButton(Layout layout) const;
    QRectF control(int index) const;  // 0 camera, 1 microphone, 2 record, 3 Follow, 4 settings
    void press(QPointF p);
    void paint(QPainter& painter) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    double top() const;  // where the layout picker starts
    void write(const std::function<void(Prefs&)>& change);

    StudioEngine& engine_;
    Studio& studio_;
    Wiring wiring_;
    BriefField* brief_;
};

}  // namespace tavo::app
