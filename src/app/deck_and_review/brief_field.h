// The one-line field where the user says what the next take is about. Its text is the saved
// brief that steers every reel made until it is changed. Clearing the text (by editing or with
// the clear button) removes the brief rather than storing an empty one.
#pragma once

#include <optional>
#include <string>

#include <QLineEdit>
#include <QWidget>

#include "app/model/studio.h"

namespace tavo::app {

namespace BriefRules {
// The text the field shows for the stored brief.
std::string shown(const std::optional<std::string>& brief);
// What a typed text stores: nothing for an empty text, else the text exactly as typed.
std::optional<std::string> stored(const std::string& typed);
bool showsClear(const std::optional<std::string>& brief);
}  // namespace BriefRules

class BriefField : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 284, height = 34;
    explicit BriefField(Studio& studio, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    bool showsClear() const { return BriefRules::showsClear(studio_.prefs().brief); }
    QRectF clearFrame() const;
    // The clear button's click: the brief goes away and the placeholder shows again.
    void clear();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void typed(const QString& text);
    void refresh();
    void layoutEdit();

    Studio& studio_;
    QLineEdit* edit_;
};

}  // namespace tavo::app
