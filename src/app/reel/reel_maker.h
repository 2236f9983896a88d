// The queue of reel engine runs. Each recorded take that qualifies gets one job; the engine's
// `promo` command runs for one job at a time as a child process whose JSON-line events fill the
// job until it is ready or failed. The queue is held while a take is recorded, a take thrown away
// takes its job and its reel files (to the Trash) with it, and a finished reel can be shared.
// Main thread only, except where a comment says otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <nlohmann/json.hpp>

#include "app/model/geometry.h"
#include "app/model/prefs.h"
#include "app/model/studio.h"

namespace tavo::process {
class Child;
}

namespace tavo::app {

class LineReader;

class ReelMaker : public QObject {
    Q_OBJECT
public:
    // Where a job stands. Ready and failed are final.
    struct Stage {
        enum class Kind { waiting, listening, story, rendering, ready, failed };
        Kind kind = Kind::waiting;
        double progress = 0;  // rendering: 0…1
        std::string message;  // failed: the sentence the user reads

        static Stage of(Kind kind) { return {kind, 0, {}}; }
        static Stage rendering(double progress) { return {Kind::rendering, progress, {}}; }
        static Stage failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
        bool isFinal() const { return kind == Kind::ready || kind == Kind::failed; }
        bool operator==(const Stage&) const = default;
    };

    struct Job {
        Take take;
        std::string theme;              // cleaned; passed to the engine when not empty
        FaceLook face = FaceLook::off;  // off whenever there is no camera
        std::optional<Rect> camera;     // the camera slot in fractions of the canvas
        Stage stage;
        std::vector<std::string> headline;
        std::vector<std::string> flags;
        std::string brand;
        std::string brain;                           // who chose the story: engine_events::Writer
        std::optional<std::filesystem::path> video;  // the finished film, once ready
        std::string caption;
        double duration = 0;  // seconds of the film
        bool operator==(const Job&) const = default;
    };

    // A queue over the studio (for the preferences, the phase and the toast) keeping its reels
    // and the engine log in `folder`: the app's is the studio session's, over defaultFolder().
    ReelMaker(Studio& studio, std::filesystem::path folder, QObject* parent = nullptr);
    // Stops a running engine the way shutdown() does.
    ~ReelMaker() override;

    // Where the engine program was looked for and what was found.
    struct EngineSearch {
        std::optional<std::filesystem::path> found;
        // Each place looked at, with why it was passed over ("missing", "not an executable file").
        std::vector<std::pair<std::filesystem::path, std::string>> passed;
        bool fromEnvironment = false;  // TAVO_CUT_PATH named the one place to look
        // One line for the log and the user: which engine runs, or where none was found.
        std::string describe() const;
    };
    // The engine program, looked up anew at each call. TAVO_CUT_PATH, when set, names the one
    // program to use; else "tavocut" beside the app's own program, in ../libexec/tavo/ from
    // there (an installation), then in ../cli/ (the app of a build tree, build/src/app/Tavo,
    // beside build/src/cli/tavocut). Each must be a regular executable file.
    static EngineSearch findEngine();
    static std::optional<std::filesystem::path> helper() { return findEngine().found; }
    // Reel features are offered only when the engine is there.
    static bool isAvailable() { return helper().has_value(); }
    // Whether the external story writer is installed where the engine looks for it
    // (engine_events::storyWriterPlaces).
    static bool claudeInstalled();
    // The app's reels folder: "Reels" in the takes folder (the videos folder's "Tavo").
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }
    // The reel of a take: its file name without extension followed by " · Reel.mp4".
    std::filesystem::path reelFile(const Take& take) const;
    // The files one run leaves for a reel, in this order: the film, its cover, its caption and the
    // hidden working folder.
    static std::vector<std::filesystem::path> files(const std::filesystem::path& reel);
    // The sentence of a failed job for the reason of the engine's error (engine_events::Reason).
    static std::string plain(const std::optional<std::string>& reason);
    // The theme as the engine gets it: trimmed, leading hyphens dropped (so it can never read as
    // an option), trimmed of spaces and tabs again.
    static std::string cleanTheme(std::string_view theme);

    const std::map<std::filesystem::path, Job>& jobs() const { return jobs_; }
    std::optional<Job> job(const std::optional<Take>& take) const;
    // The take of the most recently finished reel.
    const std::optional<std::filesystem::path>& latest() const { return latest_; }
    bool showReel() const { return showReel_; }
    void setShowReel(bool v);

    // Queues a job for the take (once per take) and starts it when nothing runs. Without an
    // engine the job fails at once; the first such take of a run also says where the engine
    // was looked for (a notice and the engine log).
    void make(const Take& take, const std::string& theme);
    // A take that gets no reel: its job fails at once with the reason, which the review shows.
    void refuse(const Take& take, const std::string& why);
    // Holds the queue around a recording: a running engine is suspended, nothing new starts.
    void pause();
    void resume();
    // Empties the queue and stops the running engine, waiting (at most a few seconds) until it
    // has ended and the Trash moves under way are done. Called when the app quits: what the
    // stopped run leaves of a film it never finished is removed, and the engine log says why
    // the run ended.
    void shutdown();

    // Copies the ready reel's caption to the clipboard and says how to share the film.
    void send(const Take& take);
    // Drops the take's job, stops its engine run and moves its reel files to the Trash once the
    // engine has ended; the next job starts only then.
    void discard(const Take& take);

    // Puts a job in place of the take's own, as an observed change; nothing is started. For the
    // interface check's made-up stages.
    void store(const Job& job);

    // Applies one engine event to the take's job (the run's own events arrive through here).
    void handle(const nlohmann::json& event, const std::filesystem::path& take);

    // Shows a one-line message to the user. The recording controller installs its own; the
    // default puts the text in the studio's toast for 2.4 s.
    std::function<void(const std::string&)> flash;
    // Shows a message that stays until dismissed; the default adds it to the studio's notice.
    std::function<void(const std::string&)> notify;

    // The running engine's process id, 0 when none runs.
    long long enginePid() const;

    // Longest wait for an engine asked to end before it is killed.
    static constexpr double stopGraceSeconds = 2;
    // The engine log is emptied before a run once it is larger than this.
    static constexpr std::uintmax_t logLimit = 512'000;

Q_SIGNALS:
    void jobsChanged();
    void latestChanged();
    void showReelChanged();

private:
    struct Done {
        std::optional<std::string> caption;
        double duration = 0;
    };
    struct Run;

    void next();
    bool startRun(const std::filesystem::path& take, const std::filesystem::path& engine);
    void onEvent(std::uint64_t run, const nlohmann::json& event);
    void onStreamClosed(std::uint64_t run);
    void onExited(std::uint64_t run, int status, int signal);
    void finishIfDone();
    void stopRunning();
    void finishStopping();
    void afterStop(const Run& run);
    void removeUnfinished(const Run& run);
    void cleanUp(const std::filesystem::path& reel);
    std::filesystem::path prepareLog();
    std::vector<std::string> engineArguments(const Job& job, const std::filesystem::path& reel) const;
    void setJob(const std::filesystem::path& take, const Job& job);
    void setLatest(std::optional<std::filesystem::path> v);

    Studio& studio_;
    std::filesystem::path folder_;
    std::map<std::filesystem::path, Job> jobs_;
    std::optional<std::filesystem::path> latest_;
    bool showReel_ = true;
    std::vector<std::filesystem::path> queue_;
    std::unique_ptr<Run> running_;
    std::unique_ptr<Run> stopping_;  // a run asked to end; nothing new starts until it has
    bool held_ = false;
    bool suspended_ = false;
    std::uint64_t runs_ = 0;
    bool toldNoEngine_ = false;
    QThreadPool trash_;  // the Trash moves, one at a time, off the main thread
};

}  // namespace tavo::app
