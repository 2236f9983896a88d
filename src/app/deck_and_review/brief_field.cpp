#include "app/deck_and_review/brief_field.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

namespace BriefRules {
std::string shown(const std::optional<std::string>& brief) { return brief.value_or(""); }
std::optional<std::string> stored(const std::string& typed) {
    if (typed.empty()) return std::nullopt;
    return typed;
}
bool showsClear(const std::optional<std::string>& brief) { return brief && !brief->empty(); }
}  // namespace BriefRules

namespace {
constexpr double sideInset = 14, gap = 8, iconWidth = 12, clearWidth = 14;
}

BriefField::BriefField(Studio& studio, QWidget* parent) : QWidget(parent), studio_(studio), edit_(new QLineEdit(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(int(width), int(height));
    setToolTip("Optional. A line like \"how I hacked my X100V\" steers the reel Tavo cuts after you stop.");
    edit_->setFrame(false);
    // The field takes the keyboard only when clicked: a window that becomes active gives focus to
    // its first field that takes Tab, and the studio's keys (Esc, Ctrl+W) would then be typing.
    edit_->setFocusPolicy(Qt::ClickFocus);
    edit_->setPlaceholderText("What's this one about?");
    edit_->setFont(Theme::uiFont(12.5, 500, this));
    edit_->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::PlaceholderText, Theme::secondary());
    edit_->setPalette(pal);
    edit_->setAutoFillBackground(false);
    edit_->setStyleSheet("QLineEdit { background: transparent; border: none; padding: 0; }");
    connect(edit_, &QLineEdit::textEdited, this, &BriefField::typed);
    // Return only gives up the keyboard: every keystroke is stored already.
    connect(edit_, &QLineEdit::returnPressed, edit_, &QLineEdit::clearFocus);
    // The text runs between the drawn sparkle and the drawn clear button (when it shows), the
    // whole height of the capsule.
    edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(sideInset + iconWidth + gap), 0, int(sideInset), 0);
    row->addWidget(edit_);
    connect(&studio_, &Studio::prefsChanged, this, &BriefField::refresh);
    refresh();
}

void BriefField::typed(const QString& text) {
    Prefs p = studio_.prefs();
    p.brief = BriefRules::stored(text.toStdString());
    studio_.setPrefs(p);
}

void BriefField::clear() {
    Prefs p = studio_.prefs();
    p.brief.reset();
    studio_.setPrefs(p);
}

QRectF BriefField::clearFrame() const {
    return {width - sideInset - clearWidth, (height - clearWidth) / 2, clearWidth, clearWidth};
}

void BriefField::layoutEdit() {
    QMargins room = layout()->contentsMargins();
    room.setRight(int(sideInset + (showsClear() ? clearWidth + gap : 0)));
    layout()->setContentsMargins(room);
    layout()->activate();  // at once: the clear button's room is there when it is drawn
}

void BriefField::refresh() {
    const QString text = QString::fromStdString(BriefRules::shown(studio_.prefs().brief));
    if (edit_->text() != text) edit_->setText(text);
    layoutEdit();
    update();
}

void BriefField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), (height - 1) / 2, (height - 1) / 2);
    Theme::glass(p, capsule);
    Symbols::draw(p, "sparkle", 11, QPointF(sideInset + iconWidth / 2, height / 2), Theme::tertiary(), 1, 600);
    if (showsClear()) Symbols::draw(p, "clear", 12, clearFrame().center(), Theme::tertiary(), 1, 400);
}

void BriefField::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && showsClear() &&
        clearFrame().adjusted(-4, -4, 4, 4).contains(event->position()))
        clear();
}

}  // namespace tavo::app
