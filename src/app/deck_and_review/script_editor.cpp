/*
 * Keeps the panel's widgets and the studio's preferences in step in both directions. An edit
 * copies the preferences, changes one field and hands the copy to setPrefs(); prefsChanged leads
 * back to refresh(), which writes into a widget only what differs, with its signals blocked, so
 * the round trip ends there. Hiding or destroying the panel flushes the store.
 */
#include "app/deck_and_review/script_editor.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/theme/theme.h"

namespace tavo::app {

namespace {
QString secondaryStyle(double size, int weight) {
    return QString("color: rgba(255,255,255,148); font-size: %1px; font-weight: %2;").arg(size).arg(weight);
}
}  // namespace

ScriptEditor::ScriptEditor(Studio& studio, QWidget* parent)
    : QWidget(parent),
      studio_(studio),
      text_(new QPlainTextEdit(this)),
      pace_(new QSlider(Qt::Horizontal, this)),
      clear_(new QPushButton("Clear", this)),
      done_(new QPushButton("Done", this)) {
    // `width` is the class constant, 340, which hides QWidget::width() here.
    setFixedWidth(int(width));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* title = new QLabel("Teleprompter", this);
    title->setFont(Theme::uiFont(13, 600, this));
    title->setStyleSheet("color: white;");
    column->addWidget(title);
    auto* explanation = new QLabel(
        "While you record, your script scrolls just below the camera, so you're looking at the lens as you read.",
        this);
    explanation->setWordWrap(true);
    explanation->setFont(Theme::uiFont(11.5, 400, this));
    explanation->setStyleSheet(secondaryStyle(11.5, 400));
    explanation->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(explanation);

    text_->setFont(Theme::uiFont(13.5, 400, this));
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFixedHeight(210);
    text_->setStyleSheet(
        "QPlainTextEdit { background: rgba(255,255,255,15); border-radius: 10px; padding: 8px; color: white; }");
    column->addWidget(text_);

    auto* paceRow = new QHBoxLayout;
    paceRow->setSpacing(10);
    auto* paceLabel = new QLabel("Pace", this);
    paceLabel->setFont(Theme::uiFont(11.5, 500, this));
    paceLabel->setStyleSheet(secondaryStyle(11.5, 500));
    paceRow->addWidget(paceLabel);
    // The slider counts hundredths: it runs from 1200 to 7000, and a pace of 24.5 sits at 2450.
    pace_->setRange(int(minPace * sliderSteps), int(maxPace * sliderSteps));
    paceRow->addWidget(pace_, 1);
    column->addLayout(paceRow);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    buttons->addWidget(done_);
    done_->setDefault(true);
    column->addLayout(buttons);

    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string now = text_->toPlainText().toStdString();
        // textChanged also comes for formatting changes that leave the plain text alone; those
        // need no preference write.
        if (now == studio_.prefs().script) return;
        Prefs p = studio_.prefs();
        p.script = now;
        studio_.setPrefs(p);
    });
    connect(pace_, &QSlider::valueChanged, this, [this](int v) {
        Prefs p = studio_.prefs();
        p.prompterSpeed = double(v) / sliderSteps;
        studio_.setPrefs(p);
    });
    // Only the preference is cleared here; the text field empties when refresh() runs on
    // prefsChanged.
    connect(clear_, &QPushButton::clicked, this, [this] {
        Prefs p = studio_.prefs();
        p.script.clear();
        studio_.setPrefs(p);
    });
    connect(done_, &QPushButton::clicked, this, [this] { studio_.setShowScript(false); });
    connect(&studio_, &Studio::prefsChanged, this, &ScriptEditor::refresh);
    refresh();
}

// When QWidget's own destructor runs, this class's hideEvent can no longer be reached, so pending
// writes are flushed here. The studio must therefore outlive the editor.
ScriptEditor::~ScriptEditor() { studio_.store().flush(); }

void ScriptEditor::refresh() {
    const Prefs& p = studio_.prefs();
    const QString script = QString::fromStdString(p.script);
    // setPlainText() resets the cursor and the undo history, so it must not run as an echo of the
    // user's own typing.
    if (text_->toPlainText() != script) {
        const QSignalBlocker quiet(text_);
        text_->setPlainText(script);
    }
    // A stored pace outside the range shows at the nearer end: 80 gives 7000. Blocking the
    // slider's signals keeps that clamped value from being written over the stored one.
    const int value = int(std::lround(std::clamp(p.prompterSpeed, minPace, maxPace) * sliderSteps));
    if (pace_->value() != value) {
        const QSignalBlocker quiet(pace_);
        pace_->setValue(value);
    }
    clear_->setVisible(!p.script.empty());
}

void ScriptEditor::hideEvent(QHideEvent* event) {
    // Closing the editor puts every keystroke in the file now, not half a second later.
    studio_.store().flush();
    QWidget::hideEvent(event);
}

void ScriptEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(shape, QColor::fromRgbF(0.13f, 0.13f, 0.13f, 0.96f));
}

}  // namespace tavo::app
