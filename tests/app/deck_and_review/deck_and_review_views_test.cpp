// The review bar and the brief field as the user works them: leaving review, copying the file,
// the keyboard's defaults, the reel/take switch, and a brief that is typed, cleared and stored.

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include "app/deck_and_review/brief_field.h"
#include "app/deck_and_review/review_bar.h"
#include "app/overlays/overlay_test_support.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using Kind = ReelMaker::Stage::Kind;

class DeckAndReviewViews : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        studio_ = testing::makeStudio();
        folder_ = studio_->store().file().parent_path();
        reels_ = std::make_unique<ReelMaker>(*studio_, folder_ / "Reels");
        reels_->flash = [this](const std::string& s) { flashes_.push_back(s); };
        studio_->setPhase(Phase::review);
        studio_->setTake(take_);
    }
    void TearDown() override {
        reels_.reset();
        studio_.reset();
        fs::remove_all(folder_);
    }
    ReelMaker::Job ready() const {
        ReelMaker::Job j;
        j.take = take_;
        j.stage = ReelMaker::Stage::of(Kind::ready);
        j.video = folder_ / "Reels" / "reel.mp4";
        j.caption = "The caption #x100v";
        return j;
    }
    std::unique_ptr<Studio> studio_;
    std::unique_ptr<ReelMaker> reels_;
    fs::path folder_;
    Take take_{"/videos/Tavo/take one.mp4", 20};
    std::vector<std::string> flashes_;
};

TEST_F(DeckAndReviewViews, DoneAndReturnLeaveReviewForFraming) {
    for (bool withJob : {false, true}) {
        studio_->setPhase(Phase::review);
        studio_->setTake(take_);
        if (withJob) {
            auto j = ready();
            j.stage = ReelMaker::Stage::failed("No voice in this take, so there's no story to cut.");
            reels_->store(j);
        }
        ReviewBarView bar(*studio_, *reels_, take_, nullptr);
        QTest::keyClick(&bar, Qt::Key_Return);
        EXPECT_EQ(studio_->take(), std::nullopt) << withJob;
        EXPECT_EQ(studio_->phase(), Phase::framing) << withJob;
    }
    // The pill in the middle does the same.
    studio_->setPhase(Phase::review);
    studio_->setTake(take_);
    reels_->discard(take_);
    ReviewBarView bar(*studio_, *reels_, take_, nullptr);
    bar.press(bar.controlFrames()[2].center());
    EXPECT_EQ(studio_->phase(), Phase::framing);
}

TEST_F(DeckAndReviewViews, CopyPutsTheShownFileOnTheClipboardAsAFile) {
    reels_->store(ready());
    ReviewBarView bar(*studio_, *reels_, take_, nullptr);
    EXPECT_FALSE(bar.copied());
    for (bool showReel : {true, false}) {
        reels_->setShowReel(showReel);
        bar.press(bar.controlFrames()[3].center());
        EXPECT_TRUE(bar.copied());
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        const fs::path expected = showReel ? *ready().video : take_.url;
        ASSERT_EQ(data->urls().size(), 1);
        EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), expected.string());
        EXPECT_EQ(data->data("x-special/gnome-copied-files").toStdString(),
                  "copy\n" + QUrl::fromLocalFile(QString::fromStdString(expected.string())).toEncoded().toStdString());
    }
}

TEST_F(DeckAndReviewViews, CtrlReturnCopiesTheReadyCaptionAndPlainReturnStillLeaves) {
    reels_->store(ready());
    ReviewBarView bar(*studio_, *reels_, take_, nullptr);
    QTest::keyClick(&bar, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "The caption #x100v");
    EXPECT_EQ(flashes_.size(), 1u);
    EXPECT_EQ(studio_->phase(), Phase::review) << "copying the caption does not leave review";
    // While the reel is cut, Ctrl+Return does nothing.
    auto cutting = ready();
    cutting.stage = ReelMaker::Stage::rendering(0.4);
    reels_->store(cutting);
    QTest::keyClick(&bar, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(flashes_.size(), 1u);
    QTest::keyClick(&bar, Qt::Key_Return);
    EXPECT_EQ(studio_->phase(), Phase::framing);
}

TEST_F(DeckAndReviewViews, TheBarFollowsTheJobAndTheSwitchFlipsReelAndTake) {
    ReviewBarView bar(*studio_, *reels_, take_, nullptr);
    const int plain = bar.height();
    auto j = ready();
    j.headline = {"A headline long enough to take two lines in the bar under the phone, surely."};
    j.flags = {"one flag"};
    reels_->store(j);
    // The bar grows on the studio's spring, from its old height.
    ASSERT_NE(bar.changeMotion(), nullptr);
    EXPECT_EQ(bar.height(), plain);
    bar.changeMotion()->setCurrentTime(bar.changeMotion()->duration());
    EXPECT_GT(bar.height(), plain + 18 + 14) << "two headline lines and a flag row";
    EXPECT_TRUE(reels_->showReel());
    bar.press(QPointF(ReviewBarView::width / 2, 16 + 2 * 18 + 4 + 7));
    EXPECT_FALSE(reels_->showReel());
    EXPECT_EQ(bar.item(), take_.url);
    bool retook = false;
    ReviewBarView withRetake(*studio_, *reels_, take_, [&] { retook = true; });
    withRetake.press(withRetake.controlFrames()[0].center());
    EXPECT_TRUE(retook);
}

// A flag that reads wider than the bar wraps onto a second line instead of losing its reason.
TEST_F(DeckAndReviewViews, ALongFlagWrapsOntoASecondLine) {
    ReviewBarView bar(*studio_, *reels_, take_, nullptr);
    auto j = ready();
    j.headline = {"Short."};
    j.flags = {"one flag"};
    reels_->store(j);
    bar.changeMotion()->setCurrentTime(bar.changeMotion()->duration());
    const int oneLine = bar.height();
    const std::string reason = "Left out \"the fastest app ever made\": no source backs it up";
    j.flags = {reason};
    reels_->store(j);
    if (auto* m = bar.changeMotion()) m->setCurrentTime(m->duration());
    EXPECT_EQ(bar.height(), oneLine + 14) << "the flag takes a second line";
    const QStringList lines = bar.flagLines(QString::fromStdString(reason));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.join(' ').toStdString(), reason) << "nothing of the reason is cut";
}

// The bar on its card as the monitor shows it, at twice the size, kept in build/deck-and-review-pictures.
QImage picture(const ReviewBarView& bar, const std::string& name) {
    QImage img(int(ReviewBarView::width * 2), int(std::ceil(bar.shownHeight()) * 2),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(QColor::fromRgbF(0.13f, 0.13f, 0.13f));
    {
        QPainter p(&img);
        bar.paint(p);
    }
    const fs::path folder = fs::path(TAVO_BINARY_DIR) / "deck-and-review-pictures";
    fs::create_directories(folder);
    EXPECT_TRUE(img.save(QString::fromStdString((folder / (name + ".png")).string())));
    return img;
}

TEST_F(DeckAndReviewViews, TheReelsProgressAndArrivalPlayAsPictures) {
    auto j = ready();
    j.headline = {"How I hacked my X100V"};
    j.stage = ReelMaker::Stage::of(Kind::listening);
    reels_->store(j);
    ReviewBarView bar(*studio_, *reels_, take_, nullptr);
    EXPECT_EQ(bar.changeMotion(), nullptr) << "a new bar shows its state at once";

    // Listening to rendering half-way: the bar grows from its 40-point minimum to 83.2 points
    // on an ease-out of 0.6 s, while the stage line cross-fades.
    j.stage = ReelMaker::Stage::rendering(0.5);
    reels_->store(j);
    ASSERT_NE(bar.barMotion(), nullptr);
    const struct {
        int ms;
        double width;
    } growth[] = {{0, 40}, {150, 40 + 43.2 * 0.3781}, {300, 40 + 43.2 * 0.6846}, {600, 83.2}};
    for (const auto& g : growth) {
        bar.barMotion()->setCurrentTime(g.ms);
        if (bar.changeMotion()) bar.changeMotion()->setCurrentTime(std::min(g.ms, bar.changeMotion()->duration()));
        EXPECT_NEAR(bar.shownBarWidth(), g.width, 0.01) << g.ms;
        picture(bar, "review-rendering-" + std::to_string(g.ms) + "ms");
    }
    ReviewBarView renderingStill(*studio_, *reels_, take_, nullptr);
    const QImage rendering = picture(renderingStill, "review-rendering-still");

    // Ready: the capsule gives way to the caption pill, which grows in from 0.9, and the header
    // cross-fades to the reel's summary; the change starts from what was shown and ends on what
    // a new bar shows.
    j.stage = ReelMaker::Stage::of(Kind::ready);
    j.duration = 42;
    reels_->store(j);
    ASSERT_NE(bar.changeMotion(), nullptr);
    bar.changeMotion()->setCurrentTime(0);
    EXPECT_EQ(picture(bar, "review-ready-0ms"), rendering);
    bar.changeMotion()->setCurrentTime(90);
    const QImage mid = picture(bar, "review-ready-90ms");
    // The headline stays lit through the change: it is the same before and after.
    const QRect headline(0, 16 * 2, int(ReviewBarView::width * 2), 18 * 2);
    EXPECT_EQ(mid.copy(headline), rendering.copy(headline));
    bar.changeMotion()->setCurrentTime(bar.changeMotion()->duration());
    const QImage end = picture(bar, "review-ready-end");
    ReviewBarView readyStill(*studio_, *reels_, take_, nullptr);
    EXPECT_EQ(end, picture(readyStill, "review-ready-still"));
    EXPECT_NE(mid, end);
    // Half-way the pill is a blend of the capsule and the white pill.
    const QPointF middle = QPointF(bar.controlFrames()[2].left() + 12, bar.controlFrames()[2].center().y());
    const QColor m = mid.pixelColor((middle * 2).toPoint()), e = end.pixelColor((middle * 2).toPoint());
    EXPECT_EQ(e, QColor(Qt::white));
    EXPECT_LT(m.lightness(), 250);

    // Copying swaps the copy symbol with the replace movement.
    bar.copyItem();
    ASSERT_NE(bar.symbolMotion(), nullptr);
    bar.symbolMotion()->setCurrentTime(80);
    const QImage copying = picture(bar, "review-copied-80ms");
    bar.symbolMotion()->setCurrentTime(bar.symbolMotion()->duration());
    EXPECT_NE(copying, picture(bar, "review-copied"));
}

TEST_F(DeckAndReviewViews, BriefTypedThenDeletedStoresNoKey) {
    BriefField field(*studio_);
    QTest::keyClicks(field.edit(), "ab");
    EXPECT_EQ(studio_->prefs().brief, "ab");
    EXPECT_TRUE(field.showsClear());
    QTest::keyClick(field.edit(), Qt::Key_Backspace);
    QTest::keyClick(field.edit(), Qt::Key_Backspace);
    EXPECT_EQ(studio_->prefs().brief, std::nullopt);
    EXPECT_FALSE(field.showsClear());
    ASSERT_TRUE(studio_->store().flush());
    std::ifstream in(studio_->store().file());
    const auto stored = nlohmann::json::parse(in);
    EXPECT_FALSE(stored.at("prefs").contains("brief")) << stored.dump();

    // Spaces are kept as typed; the clear button removes them.
    QTest::keyClicks(field.edit(), "  ");
    EXPECT_EQ(studio_->prefs().brief, "  ");
    QTest::mouseClick(&field, Qt::LeftButton, {}, field.clearFrame().center().toPoint());
    EXPECT_EQ(studio_->prefs().brief, std::nullopt);
    EXPECT_EQ(field.edit()->text(), "");

    // A brief set elsewhere shows; Return changes nothing stored.
    Prefs p = studio_->prefs();
    p.brief = "how I hacked my X100V";
    studio_->setPrefs(p);
    EXPECT_EQ(field.edit()->text().toStdString(), "how I hacked my X100V");
    QTest::keyClick(field.edit(), Qt::Key_Return);
    EXPECT_EQ(studio_->prefs().brief, "how I hacked my X100V");
}

// The text runs the capsule's height between the sparkle and the clear button, which takes its
// room the moment a brief is there, and gives it back when the brief goes.
TEST_F(DeckAndReviewViews, TheBriefsTextKeepsClearOfTheSparkleAndTheClearButton) {
    BriefField field(*studio_);
    for (const std::optional<std::string>& brief :
         {std::optional<std::string>("a talk"), std::optional<std::string>(), std::optional<std::string>("again")}) {
        Prefs p = studio_->prefs();
        p.brief = brief;
        studio_->setPrefs(p);
        const QRect text = field.edit()->geometry();
        const std::string name = brief.value_or("none");
        EXPECT_EQ(text.top(), 0) << name;
        EXPECT_EQ(text.height(), int(BriefField::height)) << name;
        EXPECT_EQ(text.left(), 14 + 12 + 8) << name;  // past the sparkle and a gap
        if (brief)
            EXPECT_EQ(text.right() + 1, int(field.clearFrame().left()) - 8) << name;
        else
            EXPECT_EQ(text.right() + 1, int(BriefField::width) - 14) << name;
    }
}

// The monitor taking the keyboard from a click elsewhere must not put the typing in the brief:
// the studio's keys would stop working.
TEST_F(DeckAndReviewViews, AWindowTakingTheKeyboardLeavesTheBriefUnfocused) {
    QWidget window;
    auto* field = new BriefField(*studio_, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(field->edit()->hasFocus());
    QTest::mouseClick(field->edit(), Qt::LeftButton);
    EXPECT_TRUE(field->edit()->hasFocus());
}

}  // namespace
}  // namespace tavo::app

#include "app/deck_and_review/script_editor.h"

namespace tavo::app {
namespace {

TEST_F(DeckAndReviewViews, ScriptEditorKeepsTheScriptAndPaceInThePreferences) {
    auto stored = [this] {
        std::ifstream in(studio_->store().file());
        return nlohmann::json::parse(in).at("prefs");
    };
    const int writes = studio_->store().writes();
    {
        ScriptEditor editor(*studio_);
        EXPECT_FALSE(editor.clearButton()->isVisibleTo(&editor));
        QTest::keyClicks(editor.text(), "Hello there");
        EXPECT_EQ(studio_->prefs().script, "Hello there");
        EXPECT_TRUE(editor.clearButton()->isVisibleTo(&editor));
        // Typing fast does not rewrite the file per keystroke.
        EXPECT_LE(studio_->store().writes() - writes, 1);
        // Both ends of the slider store exactly the range's ends.
        editor.pace()->setValue(editor.pace()->minimum());
        EXPECT_EQ(studio_->prefs().prompterSpeed, 12.0);
        editor.pace()->setValue(editor.pace()->maximum());
        EXPECT_EQ(studio_->prefs().prompterSpeed, 70.0);
        studio_->setShowScript(true);
        editor.doneButton()->click();
        EXPECT_FALSE(studio_->showScript());
    }
    // Closing wrote what was pending.
    EXPECT_EQ(stored().at("script"), "Hello there");
    EXPECT_EQ(stored().at("prompterSpeed"), 70.0);

    ScriptEditor editor(*studio_);
    EXPECT_EQ(editor.text()->toPlainText().toStdString(), "Hello there");
    editor.clearButton()->click();
    EXPECT_EQ(studio_->prefs().script, "");
    EXPECT_EQ(editor.text()->toPlainText(), "");
    EXPECT_FALSE(editor.clearButton()->isVisibleTo(&editor));
}

}  // namespace
}  // namespace tavo::app

#include <QImage>
#include <QPainter>

#include "app/deck_and_review/control_deck.h"
#include "app/monitor/monitor_view.h"
#include "app/studio_chrome/studio_chrome_test_support.h"

namespace tavo::app {
namespace {

TEST_F(DeckAndReviewViews, DeckClicksWriteOnePreferenceOrCallAnAction) {
    testing::FakeStudioActions actions(*studio_);
    int resolves = 0;
    ControlDeck deck(actions, {true, [&] { ++resolves; }, nullptr});
    deck.resize(340, deck.sizeHint().height());
    studio_->setPhase(Phase::framing);
    EXPECT_TRUE(deck.brief()->isVisibleTo(&deck));

    deck.press(deck.layoutButton(Layout::me).center());
    EXPECT_EQ(studio_->prefs().layout, Layout::me);
    // The camera is part of the me layout; Follow is off limits there.
    const Prefs before = studio_->prefs();
    deck.press(deck.control(0).center());
    deck.press(deck.control(3).center());
    EXPECT_EQ(studio_->prefs(), before);
    deck.press(deck.layoutButton(Layout::screen).center());
    deck.press(deck.control(0).center());
    EXPECT_FALSE(studio_->prefs().cameraOn);
    deck.press(deck.control(3).center());
    EXPECT_FALSE(studio_->prefs().follow);

    // Without microphone access a click asks for it and leaves the microphone on.
    studio_->setMicAccess(false);
    deck.press(deck.control(1).center());
    EXPECT_EQ(resolves, 1);
    EXPECT_TRUE(studio_->prefs().micOn);
    studio_->setMicAccess(true);
    deck.press(deck.control(1).center());
    EXPECT_FALSE(studio_->prefs().micOn);

    for (auto [phase, call] : {std::pair{Phase::framing, "beginCountdown"},
                               {Phase::countdown, "cancelCountdown"},
                               {Phase::recording, "stopRecording"},
                               {Phase::finishing, ""}}) {
        actions.calls.clear();
        studio_->setPhase(phase);
        deck.press(deck.control(2).center());
        EXPECT_EQ(actions.calls,
                  std::string(call).empty() ? std::vector<std::string>{} : std::vector<std::string>{call});
    }
    if (QVariantAnimation* m = deck.motion(ControlDeck::Part::brief)) m->setCurrentTime(m->duration());
    EXPECT_FALSE(deck.brief()->isVisibleTo(&deck)) << "the brief shows only while framing, once faded out";

    // A picture to look at: framing with the brief row.
    studio_->setPhase(Phase::framing);
    studio_->setMicLevel(0.6f);
    for (auto part : {ControlDeck::Part::hint, ControlDeck::Part::record, ControlDeck::Part::selection,
                      ControlDeck::Part::level, ControlDeck::Part::brief})
        if (QVariantAnimation* m = deck.motion(part)) m->setCurrentTime(m->duration());
    deck.resize(340, deck.sizeHint().height());
    QImage img(680, deck.height() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(QColor(33, 33, 33));
    QPainter p(&img);
    deck.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    const fs::path out = fs::path(TAVO_BINARY_DIR) / "deck-and-review-pictures";
    fs::create_directories(out);
    EXPECT_TRUE(img.save(QString::fromStdString((out / "deck-framing.png").string())));
    // The record button's red core sits in the middle of the row.
    const QColor core = img.pixelColor(int(deck.control(2).center().x() * 2), int(deck.control(2).center().y() * 2));
    EXPECT_GT(core.red(), 200);
    EXPECT_LT(core.green(), 120);
}

TEST_F(DeckAndReviewViews, TheDeckMovesBetweenPhasesAsPictures) {
    using Part = ControlDeck::Part;
    testing::FakeStudioActions actions(*studio_);
    studio_->setPhase(Phase::framing);
    studio_->setMicAccess(true);
    ControlDeck deck(actions, {false, nullptr, nullptr});
    deck.resize(340, deck.sizeHint().height());
    for (auto part : {Part::hint, Part::record, Part::selection, Part::level, Part::symbols, Part::brief})
        EXPECT_EQ(deck.motion(part), nullptr) << "a new deck shows its state at once";
    const fs::path out = fs::path(TAVO_BINARY_DIR) / "deck-and-review-pictures";
    fs::create_directories(out);
    auto picture = [&](const std::string& name) {
        QImage img(680, deck.height() * 2, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        img.fill(QColor(33, 33, 33));
        QPainter p(&img);
        deck.paint(p);
        p.end();
        EXPECT_TRUE(img.save(QString::fromStdString((out / ("deck-" + name + ".png")).string())));
        return img;
    };
    auto at = [](QVariantAnimation* m, int ms) {
        ASSERT_NE(m, nullptr);
        m->setCurrentTime(std::min(ms, m->duration()));
    };

    // The countdown: the disc shrinks from 52 to 44 points on the 0.34 s spring (passing 44 a
    // little), the caption and the hint cross-fade, the hint in 0.2 s ease-out.
    studio_->setPhase(Phase::countdown);
    const struct {
        int ms;
        double side, hint;
    } countdown[] = {
        {0, 52, 0}, {50, 52 - 8 * 0.2715, 0.3781}, {100, 52 - 8 * 0.6714, 0.6846}, {200, 52 - 8 * 1.0305, 1}};
    for (const auto& c : countdown) {
        at(deck.motion(Part::record), c.ms);
        if (deck.motion(Part::hint)) at(deck.motion(Part::hint), c.ms);
        EXPECT_NEAR(deck.recordShape().first, c.side, 0.01) << c.ms;
        EXPECT_NEAR(deck.hintOpacity(), c.hint, 1e-3) << c.ms;
        picture("countdown-" + std::to_string(c.ms) + "ms");
    }
    at(deck.motion(Part::record), 1000);
    EXPECT_EQ(deck.recordShape(), std::make_pair(44.0, 22.0));

    // Recording: the disc turns into the 26-point stop square with 7-point corners.
    studio_->setPhase(Phase::recording);
    at(deck.motion(Part::record), 100);
    EXPECT_NEAR(deck.recordShape().first, 44 - 18 * 0.6714, 0.01);
    EXPECT_NEAR(deck.recordShape().second, 22 - 15 * 0.6714, 0.01);
    picture("recording-100ms");
    at(deck.motion(Part::record), 1000);
    EXPECT_EQ(deck.recordShape(), std::make_pair(26.0, 7.0));
    const QImage recording = picture("recording");
    // A stop square: just inside its corner is red, outside it the ring's inside is not.
    const QPointF c = deck.control(2).center();
    EXPECT_GT(recording.pixelColor(((c + QPointF(9, 9)) * 2).toPoint()).red(), 200);
    EXPECT_LT(recording.pixelColor(((c + QPointF(17, 0)) * 2).toPoint()).red(), 120);

    // The layout highlight slides from Screen to Me on the studio's spring.
    studio_->setPhase(Phase::framing);
    Prefs prefs = studio_->prefs();
    prefs.layout = Layout::screen;
    studio_->setPrefs(prefs);
    for (auto part : {Part::hint, Part::record, Part::selection, Part::level, Part::symbols})
        if (deck.motion(part)) at(deck.motion(part), 1000);
    prefs.layout = Layout::me;
    studio_->setPrefs(prefs);
    at(deck.motion(Part::selection), 100);
    const QRectF from = deck.layoutButton(Layout::screen), to = deck.layoutButton(Layout::me);
    EXPECT_NEAR(deck.selectionRect().x(), from.x() + (to.x() - from.x()) * 0.5428, 0.01);
    picture("layout-100ms");
    at(deck.motion(Part::selection), 1000);
    EXPECT_EQ(deck.selectionRect(), to);

    // The microphone ring follows the level evenly over 0.08 s.
    studio_->setMicLevel(0);
    if (deck.motion(Part::level)) at(deck.motion(Part::level), 1000);
    studio_->setMicLevel(0.8f);
    at(deck.motion(Part::level), 40);
    EXPECT_NEAR(deck.ringLevel(), 0.4, 1e-6);
    picture("level-40ms");
    at(deck.motion(Part::level), 80);
    EXPECT_NEAR(deck.ringLevel(), 0.8, 1e-6);

    // Switching the microphone off replaces its symbol; losing access swaps in the orange
    // control at once.
    prefs = studio_->prefs();
    prefs.micOn = false;
    studio_->setPrefs(prefs);
    ASSERT_NE(deck.motion(Part::symbols), nullptr);
    at(deck.motion(Part::symbols), 60);
    at(deck.motion(Part::level), 60);  // the ring empties at the same time
    const QImage replacing = picture("mic-off-60ms");
    at(deck.motion(Part::symbols), 1000);
    EXPECT_NE(replacing, picture("mic-off"));
    prefs.micOn = true;
    studio_->setPrefs(prefs);
    at(deck.motion(Part::symbols), 1000);
    studio_->setMicAccess(false);
    const QImage swapped = picture("mic-access-missing");
    if (deck.motion(Part::symbols)) at(deck.motion(Part::symbols), 1000);
    EXPECT_EQ(swapped, picture("mic-access-missing-later")) << "no replace movement for the missing access";
}

// The brief row fades on the studio's spring while everything under it glides by the row's
// height and the spacing it changes (12 points with the row, 16 without): nothing jumps when the
// phase changes, and the deck's height follows the same curve.
TEST_F(DeckAndReviewViews, TheBriefRowFadesWhileTheDeckGlides) {
    testing::FakeStudioActions actions(*studio_);
    studio_->setPhase(Phase::framing);
    ControlDeck deck(actions, {true, nullptr, nullptr});
    deck.resize(340, deck.sizeHint().height());
    deck.show();
    ASSERT_EQ(deck.motion(ControlDeck::Part::brief), nullptr);
    // Framing with the row: 34 + 12 + picker 40 + 12 + row 64 + 5 + caption 17 + 12 + hint 14.
    ASSERT_EQ(deck.height(), 210);
    ASSERT_EQ(deck.control(2).center().y(), 130);
    const fs::path out = fs::path(TAVO_BINARY_DIR) / "deck-and-review-pictures";
    fs::create_directories(out);
    auto picture = [&](const std::string& name) {
        deck.resize(340, deck.sizeHint().height());
        QImage img(680, 420, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        img.fill(QColor(33, 33, 33));
        QPainter p(&img);
        deck.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        EXPECT_TRUE(img.save(QString::fromStdString((out / ("deck-brief-" + name + ".png")).string())));
        return img;
    };
    // The phase's other movements (the record button, the hint) run on the same clock, so the
    // pictures show real moments.
    auto at = [&](int ms) {
        ASSERT_NE(deck.motion(ControlDeck::Part::brief), nullptr) << ms;
        for (auto part : {ControlDeck::Part::brief, ControlDeck::Part::record, ControlDeck::Part::hint})
            if (QVariantAnimation* m = deck.motion(part)) m->setCurrentTime(std::min(ms, m->duration()));
    };
    // Where the row is (1 in place, 0 gone) after `ms` on the spring, and what follows from it:
    // the picker's top is that share of 46 points, the record button's centre 88 + 42 × it.
    struct Sample {
        int ms;
        double amount;
    };
    auto check = [&](const Sample& c, const std::string& name) {
        SCOPED_TRACE(name + " at " + std::to_string(c.ms) + " ms");
        EXPECT_NEAR(deck.briefAmount(), c.amount, 1e-4);
        EXPECT_NEAR(deck.briefOpacity(), std::clamp(c.amount, 0.0, 1.0), 1e-4);
        EXPECT_NEAR(deck.layoutButton(Layout::screen).top() - 3, 46 * c.amount, 0.01);
        EXPECT_NEAR(deck.control(2).center().y(), 88 + 42 * c.amount, 0.01);
        EXPECT_EQ(deck.sizeHint().height(), int(std::ceil(172 + 38 * c.amount - 1e-9)));
        picture(name + "-" + std::to_string(c.ms) + "ms");
    };

    // The countdown starts: the row fades out where it is while the picker slides up under it.
    studio_->setPhase(Phase::countdown);
    EXPECT_EQ(deck.control(2).center().y(), 130) << "nothing moves before the spring does";
    EXPECT_TRUE(deck.brief()->isVisibleTo(&deck)) << "the row stays while it fades";
    const Sample going[] = {{0, 1}, {50, 0.7852}, {100, 0.4572}, {200, 0.0801}, {300, -0.0035}, {1000, 0}};
    for (const auto& c : going) {
        at(c.ms);
        check(c, "out");
    }
    EXPECT_FALSE(deck.brief()->isVisibleTo(&deck));

    // Back to framing: it fades in again as the rows below make room.
    studio_->setPhase(Phase::framing);
    const Sample coming[] = {{0, 0}, {50, 0.2148}, {100, 0.5428}, {200, 0.9199}, {300, 1.0035}, {1000, 1}};
    for (const auto& c : coming) {
        at(c.ms);
        check(c, "in");
    }
    EXPECT_EQ(deck.brief()->graphicsEffect(), nullptr) << "in place, the field draws as itself";

    // A change of mind half-way turns round from where the row is, without a jump.
    studio_->setPhase(Phase::countdown);
    at(100);
    const double halfway = deck.briefAmount();
    studio_->setPhase(Phase::framing);
    at(0);
    EXPECT_NEAR(deck.briefAmount(), halfway, 1e-9);
    at(100);
    EXPECT_NEAR(deck.briefAmount(), halfway + (1 - halfway) * 0.5428, 1e-4);
    at(1000);
    EXPECT_EQ(deck.briefAmount(), 1);
}

// The brief row leaves at the countdown and the record button glides 42 points up: a second
// click on the spot that started the take cancels it wherever the glide has got to, and while
// recording that spot stops nothing (only the button itself does).
TEST_F(DeckAndReviewViews, ASecondClickOnTheRecordSpotCancelsTheCountdown) {
    testing::FakeStudioActions actions(*studio_);
    studio_->setPhase(Phase::framing);
    for (bool reels : {true, false}) {
        SCOPED_TRACE(reels ? "with the brief row" : "without reels");
        ControlDeck deck(actions, {reels, nullptr, nullptr});
        deck.resize(340, deck.sizeHint().height());
        deck.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&deck));
        const QPoint spot = deck.control(2).center().toPoint();
        auto click = [&](QPoint at) {
            actions.calls.clear();
            QTest::mouseClick(&deck, Qt::LeftButton, {}, at);
            return actions.calls;
        };
        using Calls = std::vector<std::string>;
        ASSERT_EQ(click(spot), Calls{"beginCountdown"});
        for (int ms : {0, 100, 200, 1000}) {
            studio_->setPhase(Phase::countdown);
            if (QVariantAnimation* m = deck.motion(ControlDeck::Part::brief)) m->setCurrentTime(ms);
            EXPECT_EQ(click(spot), Calls{"cancelCountdown"}) << ms << " ms into the glide";
            EXPECT_EQ(click(deck.control(2).center().toPoint()), Calls{"cancelCountdown"}) << ms;
            studio_->setPhase(Phase::framing);
            if (QVariantAnimation* m = deck.motion(ControlDeck::Part::brief)) m->setCurrentTime(1000);
        }
        studio_->setPhase(Phase::countdown);
        if (QVariantAnimation* m = deck.motion(ControlDeck::Part::brief)) m->setCurrentTime(1000);
        EXPECT_EQ(deck.control(2).center().y(), 88);
        studio_->setPhase(Phase::recording);
        EXPECT_EQ(click(spot), reels ? Calls{} : Calls{"stopRecording"}) << "only the button stops a take";
        EXPECT_EQ(click(deck.control(2).center().toPoint()), Calls{"stopRecording"});
        studio_->setPhase(Phase::framing);
    }
}

// A row that is going takes no typing and no clicks: the keys that cancel the countdown reach
// the studio, and a click where the row fades lands on the deck under it.
TEST_F(DeckAndReviewViews, AFadingBriefRowGivesUpTheKeyboardAndClicks) {
    testing::FakeStudioActions actions(*studio_);
    studio_->setPhase(Phase::framing);
    ControlDeck deck(actions, {true, nullptr, nullptr});
    deck.resize(340, deck.sizeHint().height());
    deck.show();
    QApplication::setActiveWindow(&deck);
    deck.brief()->edit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deck.brief()->edit()->hasFocus(); }));
    studio_->setPhase(Phase::countdown);
    EXPECT_FALSE(deck.brief()->edit()->hasFocus());
    deck.motion(ControlDeck::Part::brief)->setCurrentTime(100);
    const QPoint inRow(int(deck.width() / 2), 17);
    EXPECT_NE(deck.childAt(inRow), deck.brief()->edit()) << "the fading field takes no click";
    // Coming back, the field is live again.
    studio_->setPhase(Phase::framing);
    deck.motion(ControlDeck::Part::brief)->setCurrentTime(1000);
    EXPECT_EQ(deck.childAt(inRow), deck.brief()->edit());
}

// Inside the monitor the card follows the deck's height at each step of the row's fade, so the
// toast and the card's edge glide with it.
TEST_F(DeckAndReviewViews, TheMonitorsCardFollowsTheDecksHeight) {
    testing::FakeStudioActions actions(*studio_);
    studio_->setPhase(Phase::framing);
    studio_->setWelcomed(true);
    MonitorView::Controls make;
    make.deck = [&actions](QWidget* parent) -> QWidget* {
        return new ControlDeck(actions, {true, nullptr, nullptr}, parent);
    };
    MonitorView view(actions, make, false, true);
    view.resize(MonitorView::fullWidth, MonitorView::fullHeight);
    view.show();
    auto* deck = qobject_cast<ControlDeck*>(view.controls());
    ASSERT_NE(deck, nullptr);
    QWidget* card = deck->parentWidget();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(card->height(), 210 + 32);
    studio_->setPhase(Phase::countdown);
    for (int ms : {0, 50, 100, 200, 1000}) {
        deck->motion(ControlDeck::Part::brief)->setCurrentTime(ms);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(deck->height(), deck->sizeHint().height()) << ms;
        EXPECT_EQ(card->height(), deck->height() + 32) << ms;
    }
    EXPECT_EQ(card->height(), 172 + 32);
}

}  // namespace
}  // namespace tavo::app
