#include "app/studio_session/studio_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#include "app/app_shell/home_frame.h"
#include "app/app_shell/screen_choice.h"
#include "app/app_shell/window_list.h"
#include "app/deck_and_review/control_deck.h"
#include "app/deck_and_review/file_actions.h"
#include "app/deck_and_review/review_bar.h"
#include "app/deck_and_review/script_editor.h"
#include "app/deck_and_review/settings_menu.h"
#include "app/deck_and_review/sound_settings.h"
#include "app/model/geometry.h"
#include "app/monitor/monitor_view.h"
#include "app/monitor/phone_view.h"
#include "app/reel/reel_maker.h"
#include "app/takes/take_files.h"
#include "app/updates/updates.h"
#include "platform/log/log.h"
#include "platform/memory/heap.h"
#include "platform/text/format.h"

namespace tavo::app {

namespace {
Rect fromQ(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

Rect rectOf(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

// The screen to open on: under the pointer, else the primary one, unless TAVO_SCREEN names one
// by its place in the list.
QScreen* chooseScreen() {
    const auto all = QGuiApplication::screens();
    std::vector<Rect> rects;
    std::optional<std::size_t> primary;
    for (QScreen* s : all) {
        if (s == QGuiApplication::primaryScreen()) primary = rects.size();
        rects.push_back(rectOf(s->geometry()));
    }
    const QPoint at = QCursor::pos();
    const auto choice = ScreenChoice::open(rects, primary, ScreenChoice::Pointer{double(at.x()), double(at.y())},
                                           std::getenv("TAVO_SCREEN"));
    if (!choice.warning.empty()) Log::line("Tavo", choice.warning);
    return choice.index ? all[qsizetype(*choice.index)] : nullptr;
}

// A picture of the live preview the phone can keep: the render loop reuses its buffers.
// The picture itself, not a copy: the preview buffer stays out of the compositor's pool while the
// phone shows it, and goes back there when the next picture takes its place.
QImage pictureOf(const std::shared_ptr<const Image>& image) {
    if (!image || image->format() != PixelFormat::bgra8) return {};
    auto* held = new std::shared_ptr<const Image>(image);
    // Never written through: the phone only draws it.
    return QImage(
        const_cast<uchar*>(image->data()), image->width(), image->height(), image->stride(),
        QImage::Format_ARGB32_Premultiplied, [](void* p) { delete static_cast<std::shared_ptr<const Image>*>(p); },
        held);
}

}  // namespace

void StudioSession::showFolder(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a folder that can't be made still gets asked for
    const std::string said = "No file manager could show " + name + ". They are in " + folder.string() + ".";
    FileActions::showFolder(folder, [this, said] {
        // Said in the studio; opened for it when it was closed to the tray.
        if (studio_.phase() == Phase::idle) open();
        controller().notify(said);
    });
}

Studio& SessionActions::studio() { return session_.studio(); }
void SessionActions::open() { session_.open(); }
void SessionActions::close() { session_.controller().close(); }
void SessionActions::beginCountdown() { session_.controller().beginCountdown(); }
void SessionActions::cancelCountdown() { session_.controller().cancelCountdown(); }
void SessionActions::stopRecording() { session_.controller().stopRecording(); }
void SessionActions::restartTake() { session_.controller().restartTake(); }
void SessionActions::togglePause() { session_.controller().togglePause(); }
void SessionActions::setCompact(bool compact) { session_.setCompact(compact); }
void SessionActions::zoomFrame() { session_.frame().zoomFrame(); }
void SessionActions::retryAccess() { session_.inputs().retryAccess(); }

StudioSession::StudioSession(Studio& studio, QObject* parent, CameraSource::Backend cameraBackend)
    : QObject(parent),
      studio_(studio),
      reels_(std::make_unique<ReelMaker>(studio, ReelMaker::defaultFolder())),
      updates_(std::make_unique<Updates>(studio.store())),
      inputs_(studio, std::move(cameraBackend), inputHooks()),
      actions_(*this) {
    // No engine outlives the app, nor is a discarded reel's move to the Trash cut short.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, reels_.get(), &ReelMaker::shutdown);
    // The encoder's threads each took a heap of their own, and kept its freed pages.
    memory::limitArenas(heapArenas);
    loop_ = std::make_unique<RenderLoop>(compositor_, inputs_.screen(), inputs_.camera(), RenderLoop::systemHooks(),
                                         &previewCompositor_);
    takes_ = std::make_unique<TakeLife>(studio_, loop_->recorder, *reels_, hotKeys_, takeHooks(), this);
    wireSources();
    // The suggestion grabs whichever display the studio is on when it runs.
    auto grab = [this](int width, int height) { return Suggester::displayGrab(captureDisplay())(width, height); };
    frame_ = std::make_unique<StudioFrame>(studio_, frameHooks(), grab, this);
    monitor_ = std::make_unique<MonitorWindow>(
        panels_, studio_, [this](QWidget* panel) { return makeMonitor(panel); }, this);
    followStudio();
    ticks_.setTimerType(Qt::PreciseTimer);
    ticks_.setInterval(16);
    connect(&ticks_, &QTimer::timeout, this, [this] { tick(); });
    soundWatch_.setInterval(1000);
    connect(&soundWatch_, &QTimer::timeout, this, [this] { inputs_.watchSoundServer(); });
}

StudioInputs::Hooks StudioSession::inputHooks() {
    StudioInputs::Hooks hooks;
    hooks.screen = [this] { return screen(); };
    hooks.flash = [this](const std::string& message) { controller().flash(message); };
    return hooks;
}

TakeLife::Hooks StudioSession::takeHooks() {
    TakeLife::Hooks hooks;
    hooks.open = [this] { open(); };
    hooks.micOpen = [this] { return inputs_.micOpen(); };
    hooks.soundServer = [this] { return inputs_.soundServer(); };
    hooks.showIsland = [this] {
        const QRect screen = displayRect();
        const Rect home = frame_->homeRect();
        const QRect frame(int(std::floor(screen.x() + home.x)), int(std::floor(screen.y() + home.y)),
                          int(std::ceil(home.width)), int(std::ceil(home.height)));
        if (!screen.isEmpty()) island_.show(screen, actions_, frame);
    };
    hooks.hideIsland = [this] { island_.hide(); };
    hooks.countdownEnding = [this] {
        viewfinder_.countdownEnding();
        viewfinder_.update(now_());
    };
    hooks.bringMonitorForward = [this] { monitor_->bringForward(); };
    return hooks;
}

void StudioSession::wireSources() {
    // The sources' sound goes to the take being written, if any; never waits.
    TakeLife* takes = takes_.get();
    inputs_.camera().onMic = [takes](const audio_capture::AudioBuffer& b) { takes->hear(b, false); };
    inputs_.screen().onSystemAudio = [takes](const audio_capture::AudioBuffer& b) { takes->hear(b, true); };
    // Every press on the display, other programs' windows and ours, from the capture's raw
    // input; ours are reported by Qt too (see eventFilter), and press() counts each once.
    inputs_.screen().onClick = [this](const screen_capture::Click& c) {
        if (c.button != 1) return;
        QMetaObject::invokeMethod(
            this, [this, c] { press(c.x, c.y, c.time); }, Qt::QueuedConnection);
    };
    // The live preview goes to the phone; the render loop calls this on the interface thread.
    loop_->onFrame = [this](std::shared_ptr<const Image> image, pixels::IntRect changed) {
        if (!(monitorView_ && image && studio_.phase() != Phase::idle)) {
            // What this frame changed is not on the phone: the next one is shown whole.
            previewBehind_ = true;
            return;
        }
        const QRect region = previewBehind_ ? QRect() : QRect(changed.x, changed.y, changed.width, changed.height);
        previewBehind_ = false;
        monitorView_->phone()->setLivePicture(pictureOf(image), region);
    };
}

StudioFrame::Hooks StudioSession::frameHooks() {
    StudioFrame::Hooks hooks;
    hooks.display = [this] {
        const QRect d = displayRect();
        return Rect{0, 0, double(d.width()), double(d.height())};
    };
    hooks.liveCrop = [this]() -> std::optional<Rect> { return loop_->live.get(); };
    hooks.otherWindows = [this] {
        const QRect d = displayRect();
        return WindowList::windows(Rect{double(d.x()), double(d.y()), double(d.width()), double(d.height())});
    };
    hooks.ownWindows = [this] {
        std::vector<Rect> own;
        const QRect d = displayRect();
        if (monitor_->panel() && monitor_->panel()->isVisible())
            own.push_back(fromQ(QRectF(monitor_->panel()->geometry().translated(-d.topLeft()))));
        return own;
    };
    hooks.cursor = [this]() -> std::optional<QPointF> { return QPointF(QCursor::pos() - displayRect().topLeft()); };
    hooks.close = [this] { controller().close(); };
    hooks.pulse = [this] { viewfinder_.setPulseUntil(now_() + kSuggestionPulse); };
    return hooks;
}

void StudioSession::followStudio() {
    connect(&studio_, &Studio::toastChanged, this, [this] {
        if (studio_.toast() && !studio_.toast()->empty()) Log::line("Tavo", *studio_.toast());
    });
    connect(&studio_, &Studio::noticeChanged, this, [this] {
        // The newest notice is the last line.
        if (studio_.notice() && !studio_.notice()->empty())
            Log::line("Tavo", studio_.notice()->substr(studio_.notice()->rfind('\n') + 1));
    });
    connect(&studio_, &Studio::phaseChanged, this, [this] {
        if (Log::debug())
            Log::line("Tavo", text::format("phase %d at %.3f", static_cast<int>(studio_.phase()), now_()));
        // However the studio was closed (tray, keys, title bar, the frame's close control), its
        // panels go with it.
        if (studio_.phase() == Phase::idle) {
            hidePanels();
            rest();
        }
        // A take's encoder and writer are gone a moment after it is saved, and the review's
        // player a moment after the review: what they held goes back to the system, so the app
        // is as large after any number of takes as after the first.
        const Phase phase = studio_.phase();
        if (phase == Phase::framing || phase == Phase::review || phase == Phase::idle)
            QTimer::singleShot(1500, this, [] { memory::releaseFree(); });
    });
    connect(&studio_, &Studio::takeChanged, this, [this] {
        if (Log::debug() && studio_.take())
            Log::line("Tavo", text::format("take %s, %.3f s", studio_.take()->url.c_str(), studio_.take()->duration));
    });
    // The deck's and the settings menu's switches reach the inputs through the preferences.
    connect(&studio_, &Studio::prefsChanged, this, [this] {
        if (opened_) inputs_.followPrefs();
    });
    connect(&studio_, &Studio::showScriptChanged, this, [this] { showScript(studio_.showScript()); });
    // A camera or microphone plugged in or out while the settings menu is open shows in it at once.
    const auto followDevices = [this] {
        if (settings_ && settings_->isVisible()) SettingsMenu::refresh(*settings_, settingsEntries(), studio_);
    };
    for (auto changed : {&Studio::camerasChanged, &Studio::micsChanged, &Studio::activeCameraChanged})
        connect(&studio_, changed, this, followDevices);
}

StudioSession::~StudioSession() {
    ticks_.stop();
    soundWatch_.stop();
    loop_->stop();
    inputs_.camera().stop();
    inputs_.screen().stop();
    settings_.reset();
    script_.reset();
    // The panels' views call back into the actions; they go before the controller does.
    monitor_.reset();
    monitorView_ = nullptr;
}

QScreen* StudioSession::screen() const {
    if (studioScreen_) return studioScreen_;
    // Not opened yet, or its screen went away: the primary one.
    if (QScreen* s = QGuiApplication::primaryScreen()) return s;
    const auto all = QGuiApplication::screens();
    return all.isEmpty() ? nullptr : all.front();
}

QRect StudioSession::displayRect() const {
    QScreen* s = screen();
    return s ? s->geometry() : QRect();
}

QRect StudioSession::visibleRect() const {
    QScreen* s = screen();
    return s ? s->availableGeometry() : QRect();
}

QWidget* StudioSession::makeMonitor(QWidget* panel) {
    const bool reels = ReelMaker::isAvailable();
    MonitorView::Controls make;
    make.deck = [this, reels](QWidget* parent) -> QWidget* {
        ControlDeck::Wiring wiring;
        wiring.reelsAvailable = reels;
        wiring.resolveMicAccess = [this] { inputs_.resolveMicAccess(); };
        wiring.openSettings = [this](QPoint at) { openSettings(at); };
        return new ControlDeck(actions_, wiring, parent);
    };
    make.reviewBar = [this](QWidget* parent, const Take& take) -> QWidget* {
        return new ReviewBarView(
            studio_, *reels_, take, [this] { controller().retake(); },
            [this](const std::string& text) { controller().notify(text); }, parent);
    };
    monitorView_ = new MonitorView(actions_, make, trayRuns_, reels, panel);
    // While the cards swap places, the live picture is composed at each in-between arrangement.
    if (LayoutHandles* handles = monitorView_->phone()->handles())
        connect(handles, &LayoutHandles::cardsMoved, this, [this] { publishInputs(); });
    // Without a compositing manager the panel's translucent pixels would show as a black box.
    if (auto* keyPanel = qobject_cast<OverlayPanel*>(panel); keyPanel && !OverlayPanel::translucencyBlends()) {
        const auto shape = [this, keyPanel] {
            std::vector<QRect> parts;
            for (const QRect& r : monitorView_->drawnRegion()) parts.push_back(r);
            keyPanel->setVisibleShape(parts);
        };
        connect(monitorView_, &MonitorView::arranged, keyPanel, shape);
        shape();
    }
    monitorView_->phone()->reviewMovie = [this, reels](const Take& take) -> std::optional<std::filesystem::path> {
        if (reels) {
            const ReelMaker& maker = *reels_;
            const auto job = maker.job(take);
            if (maker.showReel() && job && job->video) return job->video;
        }
        return take.url;
    };
    // The phone in review shows the reel once it is made, and the take again when the review bar
    // says "Show take": both come from the reel queue, not the studio.
    if (reels) {
        PhoneView* phone = monitorView_->phone();
        connect(reels_.get(), &ReelMaker::showReelChanged, phone, &PhoneView::refreshReview);
        connect(reels_.get(), &ReelMaker::jobsChanged, phone, &PhoneView::refreshReview);
    }
    return monitorView_;
}

void StudioSession::openSettings(QPoint at) {
    settings_.reset(SettingsMenu::build(settingsEntries(), studio_, nullptr));
    settings_->popup(at);
}

std::vector<SettingsMenu::Entry> StudioSession::settingsEntries() {
    SettingsMenu::Input in;
    in.prefs = studio_.prefs();
    in.cameras = studio_.cameras();
    in.mics = studio_.mics();
    in.activeCamera = studio_.activeCamera();
    for (QScreen* s : QGuiApplication::screens()) in.screens.push_back(s->name().toStdString());
    in.reelsAvailable = ReelMaker::isAvailable();
    in.claudeInstalled = in.reelsAvailable && ReelMaker::claudeInstalled();
    const std::optional<SoundSettings::Tool> sound = SoundSettings::find();
    in.soundSettings = sound.has_value();
    if (const auto& release = updates_->available()) in.updateVersion = release->version;
    SettingsMenu::Commands c;
    c.moveTo = [this](std::size_t i) {
        const auto all = QGuiApplication::screens();
        if (i < std::size_t(all.size())) moveTo(all[qsizetype(i)]);
    };
    if (sound) c.openSoundSettings = [tool = *sound] { SoundSettings::open(tool); };
    if (const auto& release = updates_->available())
        c.openUpdate = [url = release->url] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    c.showScript = [this] { studio_.setShowScript(true); };
    c.showTakes = [this] { showFolder(Takes::folder(), "your takes"); };
    c.showReels = [this] { showFolder(reels_->folder(), "your reels"); };
    c.close = [this] { controller().close(); };
    c.quit = [this] { quit(); };
    return SettingsMenu::entries(in, c);
}

void StudioSession::showScript(bool shown) {
    if (!shown) {
        if (script_) script_->hide();
        return;
    }
    if (!script_) {
        script_ = std::make_unique<ScriptEditor>(studio_);
        script_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        script_->setAttribute(Qt::WA_TranslucentBackground);
        script_->installEventFilter(this);  // a popover dismissed by a click outside ends showScript
    }
    script_->adjustSize();
    // Under the monitor's controls, like a popover from the deck's row.
    QPoint at = QCursor::pos();
    if (monitorView_ && monitorView_->controls()) {
        QWidget* deck = monitorView_->controls();
        at = deck->mapToGlobal(QPoint(deck->width() / 2 - int(ScriptEditor::width) / 2, deck->height()));
    }
    script_->move(at);
    script_->show();
}

void StudioSession::refreshOwnWindows() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    // Every window made so far, shown or not: capture passes over the unmapped ones, and a
    // window that is being hidden is still covered until the server has unmapped it. The frame
    // panel draws its aids inside the frame while framing and counting down; it joins only
    // while recording, when it is shaped off the frame.
    QWidget* framePanel = &viewfinder_.framePanel();
    const bool withFrame = studio_.phase() == Phase::recording;
    std::vector<std::uint64_t> ids;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->testAttribute(Qt::WA_WState_Created) || !w->internalWinId()) continue;
        if (w == framePanel && !withFrame) continue;
        ids.push_back(static_cast<std::uint64_t>(w->internalWinId()));
    }
    std::sort(ids.begin(), ids.end());
    if (ids == ownWindows_) return;
    ownWindows_ = ids;
    // The frame panel was on screen before it joined: pictures from before may show it (the
    // countdown's last digit inside the frame). While a take follows the pointer it has just
    // been hidden instead, which a compositing manager may still show for a moment.
    const bool shownBefore = withFrame && !frameListed_ && viewfinder_.shown();
    const bool hidden = !framePanel->isVisible();
    frameListed_ = withFrame;
    // The marks usually went a moment before the take started, and that moment counts.
    double settle = 0;
    if (shownBefore && hidden)
        settle = std::max(0.0, kHiddenSettle - (now_() - viewfinder_.marksGoneAt().value_or(now_())));
    inputs_.screen().setOwnWindows(std::move(ids), shownBefore, settle);
    if (shownBefore) awaitingPicture_ = now_();
}

std::vector<QRect> StudioSession::ownWindowRects() const {
    std::vector<QRect> out;
    QWidget* frame = &const_cast<Viewfinder&>(viewfinder_).framePanel();
    QWidget* dim = &const_cast<Viewfinder&>(viewfinder_).dimPanel();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == frame || w == dim) continue;
        if (w == island_.panel() && island_.view()) {
            for (const QRect& r : island_.view()->reachRegion()) out.push_back(r.translated(w->geometry().topLeft()));
            continue;
        }
        out.push_back(w->frameGeometry());
    }
    if (trayArea_)
        if (const QRect tray = trayArea_(); !tray.isEmpty()) out.push_back(tray);
    return out;
}

bool StudioSession::eventFilter(QObject* watched, QEvent* event) {
    // A window about to be mapped (the Show event comes first) is ours before it shows.
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        refreshOwnWindows();
    // A click on the monitor while framing or in review is the user turning to the studio: it
    // takes the keyboard, so its keys (Space, Esc, Ctrl+W, Ctrl+Q) reach it. Never while a take
    // counts down or runs, when typing belongs to the app being recorded.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && monitor_->panel() &&
        static_cast<QWidget*>(watched)->window() == monitor_->panel() &&
        (studio_.phase() == Phase::framing || studio_.phase() == Phase::review) && !monitor_->panel()->isActiveWindow())
        monitor_->panel()->makeKey();
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        studio_.phase() == Phase::recording) {
        const QPoint at = QCursor::pos() - displayRect().topLeft();
        press(at.x(), at.y(), now_());
    }
    if (script_ && watched == script_.get() && event->type() == QEvent::Hide && studio_.showScript())
        studio_.setShowScript(false);
    return QObject::eventFilter(watched, event);
}

void StudioSession::open() {
    // Opening an open studio (a second launch, the tray's Show) brings the monitor forward.
    if (studio_.phase() != Phase::idle) {
        monitor_->bringForward();
        return;
    }
    studioScreen_ = chooseScreen();
    // Once a launch: the hot key, the click zoom's filter and the takes a crash left behind.
    if (!opened_) {
        opened_ = true;
        // Presses on the app's own windows, for the click zoom.
        QCoreApplication::instance()->installEventFilter(this);
        takes_->firstOpening();
    }
    inputs_.startCapture();
    inputs_.refreshDevices();
    inputs_.configure();
    studio_.setPhase(Phase::framing);
    if (studio_.compact()) studio_.setCompact(false);
    showPanels();
    publishInputs();
    lastTick_ = now_();
    loop_->start();
    ticks_.start();
    inputs_.watchSoundServer();
    soundWatch_.start();
    updates_->check();
}

void StudioSession::rest() {
    // Closed to the tray nothing is shown or recorded: the screen, the camera, the microphone,
    // the render loop and the panels' ticks all stop until the studio opens again.
    ticks_.stop();
    soundWatch_.stop();
    loop_->stop();
    inputs_.stop();
}

void StudioSession::moveTo(QScreen* target) {
    if (studio_.phase() != Phase::framing || !target || target == screen()) return;
    frame_->saveHome();  // for the screen it was on
    studioScreen_ = target;
    // Capture moves first, so the render loop's display is the new one when the frame is.
    inputs_.startCapture();
    showPanels();
    publishInputs();
}

void StudioSession::press(double x, double y, double t) {
    if (!clicks_.accept(x, y, t)) return;
    if (Log::debug()) Log::line("Tavo", text::format("press at %.0f, %.0f", x, y));
    if (studio_.phase() != Phase::recording || !studio_.prefs().clickZoom) return;
    if (!frame_->live().contains(QPointF(x, y))) return;
    clickPoint_ = Point{x, y};
    clickTime_ = t;
    publishInputs();
}

void StudioSession::showPanels() {
    frame_->restoreHome();
    const QRect display = displayRect();
    if (display.isEmpty()) return;
    viewfinder_.show(display, frame_.get());
    // The monitor stands beside the capture frame, in global coordinates.
    const Rect home = frame_->homeRect();
    const QRect v = visibleRect();
    monitor_->show(Rect{double(v.x()), double(v.y()), double(v.width()), double(v.height())},
                   Rect{display.x() + home.x, display.y() + home.y, home.width, home.height});
}

void StudioSession::hidePanels() {
    if (viewfinder_.shown()) frame_->saveHome();
    viewfinder_.hide();
    monitor_->hide();
    island_.hide();
    if (settings_) settings_->hide();
    if (script_) script_->hide();
}

void StudioSession::setCompact(bool compact) {
    if (studio_.phase() == Phase::idle || compact == studio_.compact()) return;
    studio_.setCompact(compact);
    const QRect v = visibleRect();
    monitor_->setCompact(compact, Rect{double(v.x()), double(v.y()), double(v.width()), double(v.height())});
}

void StudioSession::tick() {
    const double now = now_();
    const double dt = std::clamp(now - lastTick_, 0.0, RenderLoop::maxStep);
    lastTick_ = now;
    if (studio_.phase() != Phase::idle) {
        frame_->tick(dt);
        viewfinder_.update(now);
    }
    // After the viewfinder has shaped its panels for the phase.
    refreshOwnWindows();
    publishInputs();
    inputs_.tick();
}

void StudioSession::publishInputs() {
    const Prefs& prefs = studio_.prefs();
    RenderInputs in;
    const Rect display = inputs_.screen().displayBounds();
    in.displaySize = display;
    // The pointer the loop follows is in root coordinates; the display starts here among them.
    const QRect global = displayRect();
    in.displayOrigin = Point{double(global.x()), double(global.y())};
    // The frame the viewfinder works; before the first opening, the stored one (or a first one
    // at the size where screen text reads well on a phone).
    Rect home = frame_->homeRect();
    if (home.isEmpty()) home = HomeFrame::restore(prefs.home, Geometry::slots(prefs), display.width, display.height);
    in.home = Rect{display.x + home.x, display.y + home.y, home.width, home.height};
    in.dragging = frame_->dragging();
    const Phase phase = studio_.phase();
    in.recording = phase == Phase::recording;
    in.live = phase == Phase::countdown || phase == Phase::recording;
    in.writing = in.recording && !studio_.isPaused();
    // The pictures from before the frame panel joined are gone: the take's frames begin with
    // the first picture taken since, or after a moment should capture have none to give.
    if (in.writing && awaitingPicture_) {
        if (inputs_.screen().latest.get() || now_() - *awaitingPicture_ > 0.25)
            awaitingPicture_.reset();
        else
            in.writing = false;
    }
    in.follow = prefs.follow;
    // Only a take's view keeps off our windows; listing them (the tray's menu among them) 60
    // times a second while framing cost more than the rest of the tick.
    if (in.live)
        for (const QRect& r : ownWindowRects())
            in.ownWindows.push_back(
                Rect{double(r.x() - global.x()), double(r.y() - global.y()), double(r.width()), double(r.height())});
    const QRect user = visibleRect();
    if (!user.isEmpty())
        in.userArea = Rect{double(user.x() - global.x()), double(user.y() - global.y()), double(user.width()),
                           double(user.height())};
    in.clickZoom = prefs.clickZoom;
    in.slots = Geometry::slots(prefs);
    if (monitorView_)
        if (LayoutHandles* handles = monitorView_->phone()->handles())
            if (const std::optional<Slots> moving = handles->cardsInMotion()) in.slots = *moving;
    if (in.slots.screen && in.slots.screen->height > 0) in.aspect = in.slots.screen->width / in.slots.screen->height;
    in.mirror = prefs.mirror;
    in.fps = prefs.fps;
    in.clickPoint = clickPoint_;
    in.clickTime = clickTime_;
    const double ratio = monitorView_ ? monitorView_->devicePixelRatioF() : 1.0;
    in.previewScale = PhoneView::liveWidth * ratio / canvasWidth;
    loop_->inputs.set(in);
}

}  // namespace tavo::app
