// The strip of controls under the phone in every phase but review: the brief field (while
// framing, when reels can be made), the layout picker, the controls row (camera, microphone,
// record, Follow, settings) and a one-line keyboard hint. It keeps no state: what it shows comes
// from the studio through DeckRules, and each control writes one preference or calls one of the StudioActions.
// The controls are drawn, not widgets; the two child widgets are placed by hand: the brief field
// stays at the top while it fades in and out as the deck's height glides, and the face that
// draws the deck lies over all of it.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/deck_and_review/deck_rules.h"
#include "app/studio_chrome/studio_actions.h"
#include "app/theme/motion.h"
#include "app/theme/paint_cache.h"

namespace tavo::app {

class BriefField;

class ControlDeck : public QWidget {
    Q_OBJECT
public:
    struct Wiring {
        bool reelsAvailable = false;
        std::function<void()> resolveMicAccess;           // asks again, or opens the sound settings
        std::function<void(QPoint global)> openSettings;  // the settings menu at the more button
    };
    ControlDeck(StudioActions& actions, Wiring wiring, QWidget* parent = nullptr);

    // Whether the brief row belongs to the deck now; while it fades in or out, briefAmount()
    // tells how far (0 gone, 1 in place): the row's opacity, and the share of its height and of
    // the tighter spacing that the deck gives it, so what is under it glides instead of jumping.
    bool briefShown() const;
    // The microphone's toggle as the studio stands.
    DeckRules::Toggle micToggle() const;
    double briefAmount() const;
    double briefOpacity() const;
    BriefField* brief() const { return brief_; }
    // Where things are, in the deck's coordinates.
    QRectF layoutButton(Layout layout) const;
    QRectF control(int index) const;  // 0 camera, 1 microphone, 2 record, 3 Follow, 4 settings
    // A click. During the countdown the record button's place while framing cancels too.
    void press(QPointF p);
    // Draws the deck but the brief row, which is a child of its own (the deck's face, a child
    // over the row, draws this); only the parts that reach into `area` when one is given.
    void paint(QPainter& painter, const QRectF& area = {}) const;
    QSize sizeHint() const override;

    // The deck's movements: the hint's cross-fade (ease-out, 0.2 s), the record button's morph
    // (spring 0.34 s, 0.7) with its caption, the layout highlight's slide (the studio's spring)
    // the microphone ring (linear, 0.08 s) and the toggles' symbols (replaced: the old one
    // shrinks away as the new one grows in), the brief row coming or going (the studio's
    // spring). Null when that one is at rest.
    enum class Part { hint, record, selection, level, symbols, brief };
    QVariantAnimation* motion(Part part) const;
    // What is drawn at this moment.
    std::pair<double, double> recordShape() const;  // side and corner radius of the red core
    QRectF selectionRect() const;
    double ringLevel() const;
    double hintOpacity() const;  // of the newest hint; the one before it fades as this grows

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // One value's way from what was shown to what is shown now.
    struct Glide {
        double progress = 1;
        QPointer<QVariantAnimation> motion;
    };
    // Runs `curve` on `glide`; `step` runs after each step of it.
    void glide(Glide& glide, const Motion::Curve& curve, std::function<void()> step = {});
    void follow();
    void refresh();
    // The level alone changed: the ring glides to it, painted by showRing.
    void followLevel();
    // Paints the ring again, alone, when DeckRules::meterPaint says so.
    void showRing();
    QRect ringArea() const;
    void placeBrief();
    double top() const;  // where the layout picker starts
    double gap() const;  // the spacing between the deck's rows
    // The same with the brief row that far in (0 gone, 1 in place).
    static double topAt(double brief);
    static double gapAt(double brief);
    QRectF controlAt(int index, double brief) const;
    void write(const std::function<void(Prefs&)>& change);

    StudioActions& actions_;
    Studio& studio_;
    Wiring wiring_;
    BriefField* brief_;
    QWidget* face_;  // draws the deck over the brief row, which a sliding picker may cover

    bool followed_ = false;
    std::string hintFrom_, hintTo_;
    Glide hint_;
    DeckRules::RecordLook recordFrom_, recordTo_;
    Glide record_;
    Layout selectionFrom_ = Layout::screen, selectionTo_ = Layout::screen;
    Glide selection_;
    double levelFrom_ = 0, levelTo_ = 0;
    Glide level_;
    mutable int ringShown_ = 0;                           // the ring's step last drawn
    mutable QElapsedTimer ringPainted_;                   // since then
    QTimer ringLater_;                                    // a change put off by the meter's rate
    mutable PaintCache micFace_;                          // the microphone toggle under its ring
    std::array<std::string, 3> symbolsFrom_, symbolsTo_;  // camera, microphone, Follow
    Glide symbols_;
    bool micMissing_ = false;
    double briefFrom_ = 0, briefTo_ = 0;
    Glide row_;  // the brief row coming or going
};

}  // namespace tavo::app
