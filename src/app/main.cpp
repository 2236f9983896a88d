// The recording app `Tavo`. A check asked for in the environment (app/checks) runs instead and
// ends the process before anything else starts.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>

#include "app/app_shell/key_filter.h"
#include "app/app_shell/single_instance.h"
#include "app/app_shell/tray.h"
#include "app/checks/checks.h"
#include "app/deck_and_review/review_take.h"
#include "app/reel/reel_maker.h"
#include "app/studio_chrome/cards.h"
#include "app/studio_session/studio_session.h"
#include "app/takes/take_files.h"
#include "platform/log/log.h"
#include "platform/process/program_entry.h"

namespace {

// TAVO_AUTORECORD's seconds: a plain decimal number, else nothing.
std::optional<double> autorecordSeconds() {
    const char* text = std::getenv("TAVO_AUTORECORD");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const double s = std::strtod(text, &end);
    if (*end || !std::isfinite(s) || std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    tavo::Log::setDebug(std::getenv("TAVO_DEBUG") != nullptr);  // the one reading of the app's debug switch
    if (const std::optional<int> status = tavo::app::Checks::runIfAsked(argc, argv)) return *status;
    // A stop signal (and a session ending) lets the take being recorded be saved first; blocked
    // before any thread starts, so every thread inherits the mask.
    std::function<void()> stop;
    std::mutex stopMutex;
    tavo::ProgramEntry::watchStopSignals([&](int) {
        std::lock_guard lock(stopMutex);
        if (stop) stop();
    });
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavo");

    // A review take that is not a movie ends here rather than going to the reel engine.
    std::optional<tavo::app::Take> reviewTake;
    if (const char* review = std::getenv("TAVO_REVIEW_TAKE"); review && *review) {
        const auto checked = tavo::app::ReviewTake::check(review);
        if (!checked.take) {
            tavo::Log::line("Tavo", checked.problem);
            return 1;
        }
        reviewTake = checked.take;
    }

    // A relaunched instance starts once the one it replaces has gone, so the hot key is free.
    tavo::app::Relaunch::awaitPredecessor(QCoreApplication::arguments());
    // A second launch brings the running one forward and ends.
    tavo::app::SingleInstance instance;
    if (instance.handOver()) return 0;
    // Listening starts at once, so a launch during the start-up below finds this one too.
    std::function<void()> raise;
    if (!instance.listen([&raise] {
            if (raise) raise();
        }))
        tavo::Log::line("Tavo", "a later launch will not find this one: " + instance.error());
    // The app lives in the tray: closing a window never quits it.
    QApplication::setQuitOnLastWindowClosed(false);
    tavo::app::Studio studio(std::make_shared<tavo::app::DefaultsStore>(tavo::app::DefaultsStore::defaultPath()));
    tavo::app::StudioSession session(studio);
    {
        std::lock_guard lock(stopMutex);
        stop = [&session] {
            QMetaObject::invokeMethod(
                &session, [&session] { session.quit(); }, Qt::QueuedConnection);
        };
    }
    const auto perform = [&](tavo::app::StudioCommands::Action action) {
        using tavo::app::StudioCommands::Action;
        switch (action) {
        case Action::none:
            break;
        case Action::open:
            session.open();
            break;
        case Action::beginCountdown:
            session.controller().beginCountdown();
            break;
        case Action::cancelCountdown:
            session.controller().cancelCountdown();
            break;
        case Action::stopRecording:
            session.controller().stopRecording();
            break;
        case Action::backToFraming:
            studio.setTake(std::nullopt);
            studio.setPhase(tavo::app::Phase::framing);
            break;
        case Action::close:
            session.controller().close();
            break;
        case Action::togglePause:
            session.controller().togglePause();
            break;
        case Action::toggleCompact:
            session.setCompact(!studio.compact());
            break;
        case Action::showTakes:
            session.showFolder(tavo::app::Takes::folder(), "your takes");
            break;
        case Action::openLatestReel:
            session.openLatestReel();
            break;
        case Action::quit:
            session.quit();
            break;
        }
    };
    tavo::app::Tray tray([&session] { return session.menuState(); }, perform);
    // The menu follows the phase, the take under review and the newest reel.
    QObject::connect(&studio, &tavo::app::Studio::phaseChanged, &tray, [&tray] { tray.refresh(); });
    QObject::connect(&studio, &tavo::app::Studio::takeChanged, &tray, [&tray] { tray.refresh(); });
    if (tavo::app::ReelMaker::isAvailable()) {
        tavo::app::ReelMaker& reels = session.reels();
        QObject::connect(&reels, &tavo::app::ReelMaker::latestChanged, &tray, [&tray] { tray.refresh(); });
        QObject::connect(&reels, &tavo::app::ReelMaker::jobsChanged, &tray, [&tray] { tray.refresh(); });
    }
    tavo::app::KeyFilter keys([&studio] { return studio.phase(); }, perform);
    app.installEventFilter(&keys);
    raise = [&] { perform(tavo::app::StudioCommands::Action::open); };
    session.setTrayRuns(!tray.usesWindow());
    session.setTrayArea([&tray] { return tray.area(); });
    session.open();
    // The studio shows the given take in review, and its reel is made as after a take.
    if (reviewTake) {
        session.review(*reviewTake);
        if (tavo::app::ReelMaker::isAvailable()) {
            const char* theme = std::getenv("TAVO_REVIEW_THEME");
            session.reels().make(*reviewTake, theme ? theme : "");
        }
    }
    if (const auto seconds = autorecordSeconds()) {
        QTimer::singleShot(2000, Qt::PreciseTimer, &session, [&session] { session.controller().beginCountdown(); });
        QTimer::singleShot(static_cast<int>(std::lround((4.6 + *seconds) * 1000)), Qt::PreciseTimer, &session,
                           [&session] { session.controller().stopRecording(); });
    }
    const int status = QApplication::exec();
    {
        std::lock_guard lock(stopMutex);
        stop = nullptr;
    }
    return status;
}
