/*
 * Gives a QMenu its dark look through a shared proxy style over Fusion, plus a font and a palette
 * set on the menu itself. The style first reports metrics and item sizes, then paints panel and
 * items into the room so reserved, so a change to a width or height in the one half must be
 * matched in the other. apply() is the entry point and puts all of it on one menu. Where
 * translucent pixels are not blended, it also installs an event filter that masks the window to a
 * rounded outline, made by the same helper that shapes the painted glass.
 */
#include "app/theme/menu_look.h"

#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app::MenuLook {
namespace {

constexpr double panelOpacity = 0.92;  // of the glass: menus lie over anything, so nearly opaque

QPainterPath panel(const QRectF& bounds) {
    QPainterPath p;
    p.addRoundedRect(bounds, radius, radius);
    return p;
}

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

// The glass over black, as it shows where nothing behind it comes through.
QColor panelColour() {
    // 0.05 * 255 is 12.75, which int() cuts to 12, so the colour is (12, 12, 12).
    const double shade = 0.05 * 255;
    return QColor(int(shade), int(shade), int(shade));
}

// Both the measuring in sizeFromContents and the painting in drawControl take this font; were they
// to differ, a title could outgrow its reserved width.
QFont sectionFont(const QWidget* widget) { return Theme::uiFont(sectionTextSize, 600, widget); }

// Draws the menus' panel and items; everything else is the plain cross-desktop style's.
class Style : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style handed to it, so nothing here deletes it.
    Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_MenuPanelWidth:
            return 0;  // the rim is part of the panel
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return margin;
        case PM_SubMenuOverlap:
            // A submenu's panel meets its parent's rim, its first item level with the chosen one.
            return -margin;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Without this a menu drops a titled section at its top as a stray divider.
        if (hint == SH_Menu_SupportsSections) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        switch (element) {
        case PE_PanelMenu:
            // The half-pixel inset puts the outline on pixel centres, where a thin rim stays
            // sharp: a 200 by 100 menu gets a path from (0.5, 0.5) to (199.5, 99.5).
            Theme::glass(*painter, panel(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5)), panelOpacity,
                         Theme::Behind::desktop);
            return;
        case PE_FrameMenu:
            // Painted by nobody on purpose: the glass brings its own rim, and Fusion's frame would
            // lie over it.
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // The cast gives null for a missing option or one of another type, and such calls go on to
        // Fusion below.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Left unpainted so that the panel's glass shows where no item lies.
        if (element == CE_MenuEmptyArea) return;
        if (element != CE_MenuItem || !item) return QProxyStyle::drawControl(element, option, painter, widget);
        // Each way out from here on must restore the painter, or its pen, font and hints leak into
        // the next item.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // As a QRectF, right() is the true edge: an item at 5 that is 200 wide ends at 205, where
        // QRect::right() would say 204.
        const QRectF r = item->rect;
        // Titled sections and plain dividers are both of the type Separator, so the one with text
        // has to be tested first.
        if (item->menuItemType == QStyleOptionMenuItem::Separator && !item->text.isEmpty()) {
            // A section's title; the first item of a menu has nothing above to divide it from.
            if (r.top() > margin) {
                painter->setPen(QPen(white(0.12), 1));
                // The first item's top is at 5 (panel width 0 plus the margin) and gets no line.
                // For a section at 53, floor(53 + 5.5) + 0.5 gives 58.5, the middle of a pixel
                // row, so the line stays one crisp pixel despite antialiasing.
                const double y = std::floor(r.top() + dividerHeight / 2.0) + 0.5;
                painter->drawLine(QPointF(r.left() + 10, y), QPointF(r.right() - 10, y));
            }
            painter->setFont(sectionFont(widget));
            painter->setPen(Theme::secondary());
            // The title is centred in what the divider leaves: the top moves down by 11 - 2 = 9,
            // so 17 of the 26 pixels remain. A first section keeps the same offset although it has
            // no line.
            painter->drawText(r.adjusted(gutter, dividerHeight - 2, -trailing, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextHideMnemonic, item->text);
            painter->restore();
            return;
        }
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            painter->setPen(QPen(white(0.12), 1));
            const double y = std::floor(r.center().y()) + 0.5;
            painter->drawLine(QPointF(r.left() + 10, y), QPointF(r.right() - 10, y));
            painter->restore();
            return;
        }
        const bool enabled = item->state & State_Enabled;
        // Selection counts only together with enabled, so a greyed item gets no highlight even
        // when the menu marks it as the current one.
        const bool selected = enabled && (item->state & State_Selected);
        if (selected) {
            QPainterPath highlight;
            highlight.addRoundedRect(r.adjusted(0, 0.5, 0, -0.5), 5, 5);
            painter->fillPath(highlight, white(0.15));
        }
        const QColor title = enabled ? QColor(Qt::white) : Theme::tertiary();
        if (item->checked && (item->checkType == QStyleOptionMenuItem::Exclusive ||
                              item->checkType == QStyleOptionMenuItem::NonExclusive))
            Symbols::draw(*painter, "check", 11, QPointF(r.left() + gutter / 2.0 + 1, r.center().y()), title, 1, 600);
        // Title and shortcut come as one text split by a tab. Without a tab the index is -1, and
        // left(-1) returns the whole text, so the title needs no case of its own.
        const qsizetype tab = item->text.indexOf(QLatin1Char('\t'));
        painter->setFont(item->font);
        painter->setPen(title);
        // Title and shortcut share this rectangle from opposite ends; the widths added in
        // sizeFromContents keep them apart.
        const QRectF text = r.adjusted(gutter, 0, -trailing, 0);
        const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextHideMnemonic;
        painter->drawText(text, flags | Qt::AlignLeft, item->text.left(tab));
        if (tab >= 0) {
            painter->setPen(enabled ? Theme::secondary() : Theme::tertiary());
            painter->drawText(text, flags | Qt::AlignRight, item->text.mid(tab + 1));
        }
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
            // A chevron pointing at where the submenu opens.
            const QPointF c(r.right() - trailing / 2.0, r.center().y());
            QPainterPath chevron;
            chevron.moveTo(c + QPointF(-2, -4));
            chevron.lineTo(c + QPointF(2, 0));
            chevron.lineTo(c + QPointF(-2, 4));
            painter->setPen(QPen(enabled ? Theme::secondary() : Theme::tertiary(), 1.5, Qt::SolidLine, Qt::RoundCap,
                                 Qt::RoundJoin));
            // Without this, drawPath would also fill the open chevron with whatever brush the
            // painter holds.
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(chevron);
        }
        painter->restore();
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item) return QProxyStyle::sizeFromContents(type, option, contents, widget);
        if (item->menuItemType == QStyleOptionMenuItem::Separator && !item->text.isEmpty()) {
            // The menu measures a section as a divider: the title's width is added here.
            const int title = int(std::ceil(QFontMetricsF(sectionFont(widget)).horizontalAdvance(item->text)));
            // A title 60.2 wide rounds up to 61, giving 24 + 61 + 26 = 111 by 26.
            return {gutter + title + trailing, sectionHeight};
        }
        if (item->menuItemType == QStyleOptionMenuItem::Separator) return {gutter + trailing, dividerHeight};
        // The menu adds the widest shortcut on its own; this leaves room between it and the title.
        const int shortcutGap = item->text.contains(QLatin1Char('\t')) ? 20 : 0;
        // The height the menu measured is dropped for the fixed row height. Contents 80 wide with
        // a shortcut give 24 + 80 + 20 + 26 = 150.
        return {gutter + contents.width() + shortcutGap + trailing, itemHeight};
    }
};

// QWidget::setStyle does not take ownership, so the application object holds the style as its
// parent. The QPointer turns null when that goes, and a later call then makes a new style instead
// of returning a dead one.
Style& style() {
    // One for all menus, gone with the application.
    static QPointer<Style> shared;
    if (!shared) {
        shared = new Style;
        shared->setParent(qApp);
    }
    return *shared;
}

// Keeps a menu cut to its rounded panel as it is sized.
class Cut : public QObject {
public:
    using QObject::QObject;
    // The mask is made of whole pixels for one size, so it is built anew at each resize. False is
    // returned so that the menu still handles the event itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(watched))
                menu->setMask(QRegion(panel(QRectF(menu->rect())).toFillPolygon().toPolygon()));
        return false;
    }
};

}  // namespace

void apply(QMenu& menu, bool blends) {
    menu.setStyle(&style());
    menu.setFont(Theme::uiFont(textSize, 400, &menu));
    QPalette pal = menu.palette();
    // A palette keeps separate colours for each group, so all three are written; only the disabled
    // one gets the faint text.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        pal.setColor(group, QPalette::Window, panelColour());
        pal.setColor(group, QPalette::Base, panelColour());
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(group, role, off ? Theme::tertiary() : QColor(Qt::white));
        pal.setColor(group, QPalette::Highlight, white(0.15));
        pal.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    menu.setPalette(pal);
    if (blends) {
        // Needed before the native window exists, since its pixel format is chosen at creation.
        menu.setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // The menu is the filter's parent, so the two are deleted together.
        menu.installEventFilter(new Cut(&menu));
    }
}

}  // namespace tavo::app::MenuLook
