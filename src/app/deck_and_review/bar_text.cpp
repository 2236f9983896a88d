/*
 * Answers a bar's tooltip request, showing the text at the request's global position or hiding the
 * tooltip when empty.
 */
#include "app/deck_and_review/bar_text.h"

#include <QHelpEvent>
#include <QToolTip>

namespace tavo::app::BarText {

void showTip(const QHelpEvent& request, const QString& text, QWidget* bar) {
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(request.globalPos(), text, bar);
}

}  // namespace tavo::app::BarText
