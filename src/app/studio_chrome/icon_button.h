// The one look of the review bar's small symbol buttons: the symbol at 13.5 points, medium
// weight, white, in a 40-point frame whose inscribed circle takes the clicks; a new symbol swaps
// in with a short replace movement (the old one shrinks and fades, the new one grows in).
#pragma once

#include <functional>
#include <string>

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace tavo::app {

class IconButton : public QWidget {
    Q_OBJECT
public:
    static constexpr double side = 40;
    IconButton(std::string symbol, std::function<void()> action, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    // Swaps the symbol with the replace movement; the same symbol again changes nothing.
    void setSymbol(const std::string& symbol);
    // Whether a point (in the button's coordinates) takes the click.
    static bool hits(QPointF p);
    QVariantAnimation* replaceMotion() const { return motion_; }
    int replacements() const { return replacements_; }
    void paint(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::string symbol_;
    std::string previous_;
    double progress_ = 1;
    int replacements_ = 0;
    std::function<void()> action_;
    QPointer<QVariantAnimation> motion_;
};

}  // namespace tavo::app
