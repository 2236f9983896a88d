// The teleprompter's script editor: the script that scrolls under the camera while recording and
// its pace. Both live in the preferences; each keystroke and slider move updates them, the file
// follows at most twice a second, and closing the editor writes what is pending at once.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include "app/model/studio.h"

namespace tavo::app {

class ScriptEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 340;
    static constexpr double minPace = 12, maxPace = 70;
    // The slider's steps per point per second: the pace moves smoothly, and both ends are exact.
    static constexpr int sliderSteps = 100;

    explicit ScriptEditor(Studio& studio, QWidget* parent = nullptr);
    ~ScriptEditor() override;

    QPlainTextEdit* text() const { return text_; }
    QSlider* pace() const { return pace_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* doneButton() const { return done_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    Studio& studio_;
    QPlainTextEdit* text_;
    QSlider* pace_;
    QPushButton* clear_;
    QPushButton* done_;
};

}  // namespace tavo::app
