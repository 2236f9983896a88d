// The studio put together for the app's entry, and the wiring between its parts: the inputs
// (StudioInputs: screen, camera and microphone), the render loop, a take's life (TakeLife: the
// recording controller, the start/stop shortcut, the takes a crash left, the quit that waits for
// the take being saved), and the panels the user works with: the viewfinder (dim and capture
// frame) on the studio's display, the monitor beside the frame with the phone, the control deck
// or the review bar, and the status island while a take runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include "app/app_shell/click_dedup.h"
#include "app/app_shell/studio_commands.h"
#include "app/app_shell/studio_frame.h"
#include "app/capture/camera_source.h"
#include "app/capture/screen_source.h"
#include "app/compositor/compositor.h"
#include "app/controller/recording_controller.h"
#include "app/deck_and_review/settings_menu.h"
#include "app/model/studio.h"
#include "app/monitor/monitor_window.h"
#include "app/overlays/viewfinder.h"
#include "app/render_loop/render_loop.h"
#include "app/studio_chrome/island.h"
#include "app/studio_chrome/studio_actions.h"
#include "app/studio_session/studio_inputs.h"
#include "app/studio_session/take_life.h"

class QMenu;
class QScreen;

namespace tavo::app {

class MonitorView;
class ReelMaker;
class Updates;
class ScriptEditor;
class StudioSession;

// What the panels' buttons ask of the studio, carried out by the session's controller, frame,
// monitor and inputs.
class SessionActions : public StudioActions {
    Q_OBJECT
public:
    explicit SessionActions(StudioSession& session) : session_(session) {}
    Studio& studio() override;
    void open() override;
    void close() override;
    void beginCountdown() override;
    void cancelCountdown() override;
    void stopRecording() override;
    void restartTake() override;
    void togglePause() override;
    void setCompact(bool compact) override;
    void zoomFrame() override;
    void retryAccess() override;

private:
    StudioSession& session_;
};

class StudioSession : public QObject {
    Q_OBJECT
public:
    static constexpr int heapArenas = 2;  // for all the app's threads
    // Seconds a compositing manager may still paint a panel after it is hidden.
    static constexpr double kHiddenSettle = 0.05;
    static constexpr double kSuggestionPulse = 0.9;  // seconds the brackets pulse for a suggestion
    // `cameraBackend`: the camera and microphone devices (tests hand in stand-ins).
    explicit StudioSession(Studio& studio, QObject* parent = nullptr,
                           CameraSource::Backend cameraBackend = CameraSource::systemBackend());
    ~StudioSession() override;

    RecordingController& controller() { return takes_->controller(); }
    Studio& studio() { return studio_; }
    // The reel queue: every take of the session is offered to it.
    ReelMaker& reels() { return *reels_; }
    const Updates& updates() const { return *updates_; }
    StudioActions& actions() { return actions_; }
    RenderLoop& renderLoop() { return *loop_; }
    StudioInputs& inputs() { return inputs_; }
    ScreenSource& screenSource() { return inputs_.screen(); }
    // The capture display (its id among screen_capture::displays()) of the studio's screen.
    std::uint32_t captureDisplay() const { return inputs_.captureDisplay(); }
    StudioFrame& frame() { return *frame_; }
    Viewfinder& viewfinder() { return viewfinder_; }
    MonitorWindow& monitor() { return *monitor_; }
    IslandWindow& island() { return island_; }
    // The monitor's root view, once the monitor has been shown.
    MonitorView* monitorView() const { return monitorView_; }

    // Whether a tray icon carries the app's menu (the title bar then offers no Quit of its own).
    // Read when the monitor is first built.
    void setTrayRuns(bool runs) { trayRuns_ = runs; }
    // Where the tray icon and the menu it opens lie (global coordinates; empty when unknown):
    // the frame keeps off it while following the pointer.
    void setTrayArea(std::function<QRect()> area) { trayArea_ = std::move(area); }
    // The app's own windows as they show (global coordinates): what the island may draw, every
    // other window of ours whole, the tray's area; the viewfinder's panels, which are shaped
    // off the frame or hidden while it follows the pointer, are left out.
    std::vector<QRect> ownWindowRects() const;

    // From idle: recovers leftover takes (and says so) on the first opening, starts capture and
    // the render loop, and shows the viewfinder and the monitor beside the frame: framing.
    // While open: brings the monitor forward.
    void open();
    // The take's life (TakeLife): the shortcut's action, a take in review, the tray's view of
    // the takes and reels, and the quit that waits for a take being saved.
    void recordAction() { takes_->recordAction(); }
    void review(const Take& take) { takes_->review(take); }
    StudioCommands::MenuState menuState() const { return takes_->menuState(); }
    void openLatestReel() { takes_->openLatestReel(); }
    void quit() { takes_->quit(); }
    // Shows the compact bar (true) or the phone (false); only while the studio is open.
    void setCompact(bool compact);
    // Shows the folder in the file manager; when none can show it, says so (naming the folder)
    // in the studio until dismissed. `name` is what the folder holds: "your takes".
    void showFolder(const std::filesystem::path& folder, const std::string& name);

    // The studio's display in global coordinates, and its part free of panels and docks.
    QRect displayRect() const;
    QRect visibleRect() const;
    // The screen the studio works on: the one chosen when it last opened, or moved to since.
    QScreen* screen() const;
    // While framing, moves the studio to another screen: the frame is stored for the old one and
    // restored for the new one, capture follows, and the viewfinder and monitor show there.
    void moveTo(QScreen* screen);

    // A press of the left button at a point of the studio's display (points from its top-left
    // corner) at monotonic time `t`, from either report of it: while recording with the click
    // zoom on, a press inside the live frame becomes the render loop's click.
    void press(double x, double y, double t);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The parts' hooks into one another, made once by the constructor.
    StudioInputs::Hooks inputHooks();
    TakeLife::Hooks takeHooks();
    StudioFrame::Hooks frameHooks();
    // The sources' sound to the take, their clicks to press(), the render loop's preview to the phone.
    void wireSources();
    // What the session does as the model changes: log lines, the panels and inputs following
    // the phase and the preferences, the script's popover, the open settings menu.
    void followStudio();
    void publishInputs();
    void tick();
    void showPanels();
    // Tells capture which windows are ours, so what they show is cleared from its pictures.
    void refreshOwnWindows();
    void hidePanels();
    // Stops everything that runs for the open studio alone.
    void rest();
    QWidget* makeMonitor(QWidget* panel);
    void openSettings(QPoint at);
    // The settings menu's entries as the studio stands now.
    std::vector<SettingsMenu::Entry> settingsEntries();
    void showScript(bool shown);

    Studio& studio_;
    // Before everything that may call on it (the controller, the review bar), so it goes last.
    std::unique_ptr<ReelMaker> reels_;
    // Asked on every opening; the settings menu offers the release it finds.
    std::unique_ptr<Updates> updates_;
    QPointer<QScreen> studioScreen_;
    Compositor compositor_;
    Compositor previewCompositor_{2};  // the phone's live picture while no take is written
    StudioInputs inputs_;
    std::unique_ptr<RenderLoop> loop_;
    HotKeys hotKeys_;  // the shortcuts' X connection, which goes after the keys
    std::unique_ptr<TakeLife> takes_;
    SessionActions actions_;
    std::unique_ptr<StudioFrame> frame_;
    PanelStack panels_;  // before the panels' owners, which it outlives
    Viewfinder viewfinder_{panels_};
    std::unique_ptr<MonitorWindow> monitor_;
    IslandWindow island_{panels_};
    MonitorView* monitorView_ = nullptr;
    bool previewBehind_ = false;  // a preview frame was not shown (interface thread)
    std::unique_ptr<QMenu> settings_;
    std::unique_ptr<ScriptEditor> script_;
    std::function<double()> now_ = RecordingController::systemHooks().hostNow;  // monotonic seconds
    QTimer ticks_;
    QTimer soundWatch_;  // whether a sound server runs, once a second while the studio is open
    double lastTick_ = 0;
    std::vector<std::uint64_t> ownWindows_;  // as capture was last told
    bool frameListed_ = false;               // the frame panel is among them
    std::optional<double> awaitingPicture_;  // since when the take waits for a clean picture
    ClickDedup clicks_;
    Point clickPoint_;
    double clickTime_ = 0;
    bool opened_ = false;  // capture and the render loop have started
    bool trayRuns_ = true;
    std::function<QRect()> trayArea_;
};

}  // namespace tavo::app
