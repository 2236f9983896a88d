// What the control deck and the review bar share in showing their rules' words: the rules speak
// UTF-8, Qt draws QString, and both bars answer a tooltip request the same way.
#pragma once

#include <QString>
#include <string>

class QHelpEvent;
class QWidget;

namespace tavo::app::BarText {

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

// Shows `text` as the tooltip at the request's place over `bar`, or hides the tooltip where the
// pointer rests on nothing that has one (an empty text).
void showTip(const QHelpEvent& request, const QString& text, QWidget* bar);

}  // namespace tavo::app::BarText
