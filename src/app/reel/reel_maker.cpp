#include "app/reel/reel_maker.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include "app/reel/line_reader.h"
#include "app/takes/take_files.h"
#include "platform/engine_events/engine_events.h"
#include "platform/folders/folders.h"
#include "platform/log/log.h"
#include "platform/process/child_process.h"
#include "platform/tempfile/temporary_file.h"

namespace tavo::app {

namespace fs = std::filesystem;
namespace wire = engine_events;

struct ReelMaker::Run {
    std::uint64_t id = 0;
    fs::path take;
    fs::path reel;  // where the engine was asked to write the film
    std::unique_ptr<process::Child> process;
    std::optional<std::pair<int, int>> exited;  // exit status (-1 after a signal), signal
    bool streamClosed = false;
    std::optional<Done> done;
    bool cleanUpAfterExit = false;    // discarded: its files go to the Trash once it has ended
    bool endedByQuit = false;         // stopped as the app quits: what it leaves goes once it has ended
    std::vector<bool> existedBefore;  // which of files(reel) were there when it started
};

namespace {

constexpr const char* kEngineName = "tavocut";

const char* kNotInstalled = "The reel engine isn't installed.";
const char* kNotStarted = "The reel engine didn't start.";
const char* kStopped = "The reel engine stopped.";
const char* kCouldNot = "Couldn't make a reel from this take.";
const char* kNoVoice = "No voice in this take, so there's no story to cut.";

bool isFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::optional<std::string> stringAt(const nlohmann::json& event, const char* key) {
    auto it = event.find(key);
    if (it == event.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// An array of strings; anything else (missing, another type, an element that is not a string)
// reads as empty.
std::vector<std::string> stringsAt(const nlohmann::json& event, const char* key) {
    auto it = event.find(key);
    if (it == event.end() || !it->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& item : *it) {
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

// A decimal number written as text ("31.5"); 0 for anything else, a number out of range or
// below zero included.
double secondsIn(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    double value = 0;
    const char* end = text->data() + text->size();
    auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value) || value < 0) return 0;
    return value;
}

// "%.4f" in every locale (the app runs in the user's).
std::string fourPlaces(double v) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 4);
    return error == std::errc() ? std::string(buffer, end) : "0.0000";
}

void logLine(const std::string& line) { Log::line("Tavo", line); }

}  // namespace

ReelMaker::ReelMaker(Studio& studio, fs::path folder, QObject* parent)
    : QObject(parent), studio_(studio), folder_(std::move(folder)) {
    trash_.setMaxThreadCount(1);
    flash = [this](const std::string& text) {
        studio_.setToast(text);
        QTimer::singleShot(2400, this, [this, shown = studio_.toastId()] { studio_.clearToast(shown); });
    };
    notify = [this](const std::string& text) { studio_.addNotice(text); };
}

ReelMaker::~ReelMaker() {
    shutdown();
    trash_.waitForDone();
}

ReelMaker::EngineSearch ReelMaker::findEngine() {
    EngineSearch search;
    std::vector<fs::path> candidates;
    if (const char* env = std::getenv("TAVO_CUT_PATH"); env && *env) {
        // The user's own choice: another engine found elsewhere would hide that it is wrong.
        candidates.emplace_back(env);
        search.fromEnvironment = true;
    } else if (QCoreApplication::instance()) {
        const fs::path own = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
        candidates.push_back(own / kEngineName);
        candidates.push_back((own / ".." / "libexec" / "tavo" / kEngineName).lexically_normal());
        candidates.push_back((own / ".." / "cli" / kEngineName).lexically_normal());
    }
    for (const fs::path& candidate : candidates) {
        if (process::isExecutableFile(candidate.string())) {
            search.found = candidate;
            return search;
        }
        std::error_code ec;
        const bool present = fs::exists(candidate, ec);
        search.passed.emplace_back(candidate, present ? "not an executable file" : "missing");
    }
    return search;
}

std::string ReelMaker::EngineSearch::describe() const {
    if (found) return "the reel engine is " + found->string();
    if (fromEnvironment && !passed.empty())
        return "TAVO_CUT_PATH names " + passed.front().first.string() + ", which is " + passed.front().second;
    std::string places;
    for (std::size_t i = 0; i < passed.size(); ++i) {
        if (i > 0) places += i + 1 == passed.size() ? " and " : ", ";
        places += passed[i].first.string() + " (" + passed[i].second + ")";
    }
    return std::string("looked for ") + kEngineName + " at " + (places.empty() ? std::string("no place") : places);
}

bool ReelMaker::claudeInstalled() {
    for (const fs::path& p : wire::storyWriterPlaces(folders::home()))
        if (process::isExecutableFile(p.string())) return true;
    return false;
}

fs::path ReelMaker::defaultFolder() { return folders::videosFolder() / "Tavo" / "Reels"; }

fs::path ReelMaker::reelFile(const Take& take) const {
    return folder_ / (take.url.stem().string() + " \u00b7 Reel.mp4");
}

std::vector<fs::path> ReelMaker::files(const fs::path& reel) {
    return {reel, wire::coverFile(reel), wire::captionFile(reel), wire::documentsFolder(reel)};
}

std::string ReelMaker::plain(const std::optional<std::string>& reason) {
    return reason == wire::Reason::noSpeech ? kNoVoice : kCouldNot;
}

std::string ReelMaker::cleanTheme(std::string_view theme) {
    auto trim = [](std::string_view s, std::string_view blanks) {
        const auto first = s.find_first_not_of(blanks);
        if (first == std::string_view::npos) return std::string_view();
        return s.substr(first, s.find_last_not_of(blanks) - first + 1);
    };
    theme = trim(theme, " \t\n\r\v\f");
    while (!theme.empty() && theme.front() == '-') theme.remove_prefix(1);
    return std::string(trim(theme, " \t"));
}

std::optional<ReelMaker::Job> ReelMaker::job(const std::optional<Take>& take) const {
    if (!take) return std::nullopt;
    auto it = jobs_.find(take->url);
    if (it == jobs_.end()) return std::nullopt;
    return it->second;
}

void ReelMaker::setShowReel(bool v) {
    if (showReel_ == v) return;
    showReel_ = v;
    Q_EMIT showReelChanged();
}

void ReelMaker::setLatest(std::optional<fs::path> v) {
    if (latest_ == v) return;
    latest_ = std::move(v);
    Q_EMIT latestChanged();
}

void ReelMaker::setJob(const fs::path& take, const Job& job) {
    auto it = jobs_.find(take);
    if (it == jobs_.end() || it->second == job) return;
    it->second = job;
    Q_EMIT jobsChanged();
}

void ReelMaker::store(const Job& job) {
    if (const auto it = jobs_.find(job.take.url); it != jobs_.end() && it->second == job) return;
    jobs_[job.take.url] = job;
    Q_EMIT jobsChanged();
}

long long ReelMaker::enginePid() const { return running_ ? running_->process->pid() : 0; }

void ReelMaker::refuse(const Take& take, const std::string& why) {
    if (jobs_.count(take.url)) return;
    Job job;
    job.take = take;
    job.stage = Stage::failed(why);
    jobs_.emplace(take.url, job);
    Q_EMIT jobsChanged();
}

void ReelMaker::make(const Take& take, const std::string& theme) {
    if (jobs_.count(take.url)) return;
    if (const EngineSearch search = findEngine(); !search.found) {
        const std::string where = search.describe();
        logLine("no reel engine: " + where);
        // In the engine log too, where a user looking for the missing reel looks first.
        if (std::FILE* log = std::fopen(prepareLog().c_str(), "a")) {
            std::fprintf(log, "Tavo: no reel for %s: no reel engine: %s\n", take.url.filename().c_str(), where.c_str());
            std::fclose(log);
        }
        refuse(take, kNotInstalled);
        if (!toldNoEngine_ && notify) {
            std::string said = where;
            said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
            notify("No reel: the reel engine isn't installed. " + said + ".");
        }
        toldNoEngine_ = true;
        return;
    }
    Job job;
    job.take = take;
    job.theme = cleanTheme(theme);
    const Prefs& prefs = studio_.prefs();
    if (const auto camera = Geometry::slots(prefs).camera)
        job.camera = Rect{camera->x / canvasWidth, camera->y / canvasHeight, camera->width / canvasWidth,
                          camera->height / canvasHeight};
    job.face = job.camera ? prefs.face.value_or(FaceLook::off) : FaceLook::off;
    jobs_.emplace(take.url, job);
    Q_EMIT jobsChanged();
    queue_.push_back(take.url);
    setShowReel(true);
    next();
}

std::vector<std::string> ReelMaker::engineArguments(const Job& job, const fs::path& reel) const {
    const bool claude = studio_.prefs().claude.value_or(false) && claudeInstalled();
    // An absolute path can never be taken for an option.
    std::error_code ec;
    fs::path takePath = fs::absolute(job.take.url, ec);
    if (ec) takePath = job.take.url;
    const char* brain = claude ? engine_events::Brain::claude : engine_events::Brain::device;
    std::vector<std::string> args = {"promo", takePath.string(), "--jsonl", "--brain", brain, "--out", reel.string()};
    if (!job.theme.empty()) args.push_back("--theme=" + job.theme);
    if (job.face != FaceLook::off && job.camera) {
        args.push_back(std::string("--face=") +
                       (job.face == FaceLook::sculpted ? engine_events::Face::sculpted : engine_events::Face::natural));
        const Rect& c = *job.camera;
        args.push_back("--camera=" + fourPlaces(c.minX()) + "," + fourPlaces(c.minY()) + "," + fourPlaces(c.width) +
                       "," + fourPlaces(c.height));
    }
    return args;
}

fs::path ReelMaker::prepareLog() {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const fs::path log = folder_ / ".engine.log";
    if (fs::is_regular_file(fs::symlink_status(log, ec)) && fs::file_size(log, ec) > logLimit && !ec)
        fs::resize_file(log, 0, ec);
    return log;  // created when the run opens it; one that can't be opened gives the null device
}

void ReelMaker::next() {
    while (!running_ && !stopping_ && !held_ && !queue_.empty()) {
        const fs::path take = queue_.front();
        queue_.erase(queue_.begin());
        auto it = jobs_.find(take);
        if (it == jobs_.end()) continue;
        // An engine that has gone since the job was made would leave the job waiting forever.
        const auto engine = helper();
        if (!engine) {
            Job job = it->second;
            job.stage = Stage::failed(kNotInstalled);
            setJob(take, job);
            continue;
        }
        if (startRun(take, *engine)) return;
    }
}

bool ReelMaker::startRun(const fs::path& take, const fs::path& engine) {
    Job job = jobs_.at(take);
    const fs::path reel = reelFile(job.take);
    process::Child::Options options;
    options.executable = engine.string();
    options.arguments = engineArguments(job, reel);
    options.standardError = prepareLog();
    options.niceness = 10;
    options.endWithParent = true;

    const std::uint64_t id = ++runs_;
    // The child's threads touch nothing of the queue: each event, the end of the output and the
    // exit go to the main thread, in the order they happened on their thread.
    auto reader = std::make_shared<LineReader>([this, id](nlohmann::json event) {
        QMetaObject::invokeMethod(
            this, [this, id, event = std::move(event)] { onEvent(id, event); }, Qt::QueuedConnection);
    });
    process::Child::Callbacks callbacks;
    callbacks.output = [reader](std::string_view chunk) { reader->feed(chunk); };
    callbacks.outputEnded = [this, id] {
        QMetaObject::invokeMethod(
            this, [this, id] { onStreamClosed(id); }, Qt::QueuedConnection);
    };
    callbacks.exited = [this, id](int status, int signal) {
        QMetaObject::invokeMethod(
            this, [this, id, status, signal] { onExited(id, status, signal); }, Qt::QueuedConnection);
    };

    auto run = std::make_unique<Run>();
    run->id = id;
    run->take = take;
    run->reel = reel;
    for (const fs::path& file : files(reel)) {
        std::error_code ec;
        run->existedBefore.push_back(fs::exists(fs::symlink_status(file, ec)));
    }
    try {
        run->process = std::make_unique<process::Child>(options, std::move(callbacks));
    } catch (const process::Error& e) {
        logLine(e.what());
        job.stage = Stage::failed(kNotStarted);
        setJob(take, job);
        return false;
    }
    running_ = std::move(run);
    job.stage = Stage::of(Stage::Kind::listening);
    setJob(take, job);
    return true;
}

void ReelMaker::onEvent(std::uint64_t run, const nlohmann::json& event) {
    if (running_ && running_->id == run) handle(event, running_->take);
}

void ReelMaker::onStreamClosed(std::uint64_t run) {
    if (!running_ || running_->id != run) return;
    running_->streamClosed = true;
    finishIfDone();
}

void ReelMaker::onExited(std::uint64_t run, int status, int signal) {
    if (running_ && running_->id == run) {
        running_->exited = std::pair(status, signal);
        finishIfDone();
    } else if (stopping_ && stopping_->id == run) {
        stopping_->exited = std::pair(status, signal);
        finishStopping();
    }
}

void ReelMaker::handle(const nlohmann::json& event, const fs::path& take) {
    auto it = jobs_.find(take);
    if (it == jobs_.end() || !event.is_object()) return;
    const auto name = stringAt(event, wire::Field::event);
    if (!name) return;
    Job job = it->second;
    if (job.stage.isFinal()) return;

    if (*name == wire::Event::stage) {
        const auto stage = stringAt(event, wire::Field::stage);
        if (stage == wire::Stage::listening)
            job.stage = Stage::of(Stage::Kind::listening);
        else if (stage == wire::Stage::story)
            job.stage = Stage::of(Stage::Kind::story);
        else if (stage == wire::Stage::rendering)
            job.stage = Stage::rendering(0);
    } else if (*name == wire::Event::story) {
        job.headline = stringsAt(event, wire::Field::headline);
        job.flags = stringsAt(event, wire::Field::flags);
        job.brand = stringAt(event, wire::Field::brand).value_or("");
        job.brain = stringAt(event, wire::Field::brain).value_or("");
        job.caption = stringAt(event, wire::Field::caption).value_or("");
    } else if (*name == wire::Event::progress) {
        double value = 0;
        if (auto v = event.find(wire::Field::value); v != event.end() && v->is_number()) value = v->get<double>();
        job.stage = Stage::rendering(std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0));
    } else if (*name == wire::Event::done) {
        // Only a run that ends well, with the film where it was asked for, makes the job ready
        // (finishIfDone); until then "done" is a promise.
        if (running_ && running_->take == take)
            running_->done =
                Done{stringAt(event, wire::Field::caption), secondsIn(stringAt(event, wire::Field::duration))};
        return;
    } else if (*name == wire::Event::error) {
        // The sentence follows the reason alone: the message is the engine's own wording.
        job.stage = Stage::failed(plain(stringAt(event, wire::Field::reason)));
    }
    setJob(take, job);
}

void ReelMaker::finishIfDone() {
    if (!running_ || !running_->streamClosed || !running_->exited) return;
    std::unique_ptr<Run> run = std::move(running_);
    suspended_ = false;
    run->process.reset();
    const auto [status, signal] = *run->exited;

    auto it = jobs_.find(run->take);
    if (it != jobs_.end() && !it->second.stage.isFinal()) {
        Job job = it->second;
        const bool ready = run->done && status == 0 && signal == 0 && isFile(run->reel);
        if (ready) {
            job.video = run->reel;
            if (run->done->caption) job.caption = *run->done->caption;
            job.duration = run->done->duration;
            job.stage = Stage::of(Stage::Kind::ready);
        } else {
            job.stage = Stage::failed(signal != 0 ? kStopped : kCouldNot);
        }
        setJob(run->take, job);
        if (ready) {
            setLatest(run->take);
            if (studio_.phase() == Phase::review) {
                const auto& shown = studio_.take();
                if (!shown || shown->url != run->take) flash("Your earlier reel is ready. Open it from the tray menu.");
            } else {
                flash("Your reel is ready");
            }
        }
    }
    next();
}

void ReelMaker::pause() {
    held_ = true;
    if (running_ && !suspended_) suspended_ = running_->process->suspend();
}

void ReelMaker::resume() {
    held_ = false;
    if (running_ && suspended_) running_->process->resume();
    suspended_ = false;
    next();
}

void ReelMaker::stopRunning() {
    stopping_ = std::move(running_);
    suspended_ = false;
    stopping_->process->terminate();
    const std::uint64_t id = stopping_->id;
    QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(stopGraceSeconds * 1000)), this, [this, id] {
        if (stopping_ && stopping_->id == id) stopping_->process->kill();
    });
    // Its exit may have been seen already, in which case no further report comes.
    if (stopping_->exited) finishStopping();
}

void ReelMaker::finishStopping() {
    std::unique_ptr<Run> run = std::move(stopping_);
    run->process.reset();
    afterStop(*run);
    next();
}

void ReelMaker::afterStop(const Run& run) {
    if (run.cleanUpAfterExit)
        cleanUp(run.reel);
    else if (run.endedByQuit)
        removeUnfinished(run);
}

void ReelMaker::removeUnfinished(const Run& run) {
    // The engine's own stop removes its temporary files, but not the hidden folder of documents
    // it made for the film, and a killed engine leaves its temporary files too (beside each file,
    // named as TemporaryFile::besidePattern names them). None of it is of use without the film.
    // A film that is there (an earlier run's, or this one's, written just before the quit) keeps
    // its cover, caption and documents; a cover or caption from before this run is not its own.
    const std::vector<fs::path> all = files(run.reel);
    const bool film = isFile(run.reel);
    std::vector<fs::path> gone;
    if (!film) {
        gone.push_back(all[3]);
        for (std::size_t i : {std::size_t{1}, std::size_t{2}})
            if (i < run.existedBefore.size() && !run.existedBefore[i]) gone.push_back(all[i]);
    }
    std::error_code ec;
    // Read without exceptions: the app is quitting, and a folder that cannot be read keeps them.
    for (fs::directory_iterator it(run.reel.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string of = TemporaryFile::besideOf(entry.path().filename().string());
        for (std::size_t i = 0; i < 3; ++i)
            if (!of.empty() && of == all[i].filename().string()) gone.push_back(entry.path());
    }
    for (const fs::path& path : gone) {
        std::error_code removeError;
        fs::remove_all(path, removeError);
        if (removeError) logLine("couldn't remove " + path.string() + ": " + removeError.message());
    }
    if (run.done) return;  // the film was made; only the engine's end was still to come
    if (std::FILE* log = std::fopen(prepareLog().c_str(), "a")) {
        std::fprintf(log, "Tavo: no reel for %s: stopped: Tavo quit before the reel was made\n",
                     run.take.filename().c_str());
        std::fclose(log);
    }
}

void ReelMaker::shutdown() {
    queue_.clear();
    if (running_) {
        running_->endedByQuit = true;
        stopRunning();
    }
    if (stopping_) {
        // The app is going: wait here rather than leave an engine behind.
        process::Child& process = *stopping_->process;
        if (!process.waitForExit(stopGraceSeconds)) {
            process.kill();
            process.waitForExit(stopGraceSeconds);
        }
        std::unique_ptr<Run> run = std::move(stopping_);
        run->process.reset();
        afterStop(*run);
    }
    trash_.waitForDone();
}

void ReelMaker::send(const Take& take) {
    const auto found = job(take);
    if (!found || !found->video) return;
    // The caption always goes first; there is no phone-sending service here, so the film is
    // shared by dragging it from the phone view.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(QString::fromStdString(found->caption));
    flash("Caption copied. Drag the phone to share the reel.");
}

void ReelMaker::discard(const Take& take) {
    const fs::path url = take.url;  // a copy: the take may be one held in the job dropped below
    queue_.erase(std::remove(queue_.begin(), queue_.end(), url), queue_.end());
    const fs::path reel = reelFile(take);
    bool afterExit = false;
    if (running_ && running_->take == url) {
        running_->cleanUpAfterExit = true;
        afterExit = true;
        stopRunning();
    } else if (stopping_ && stopping_->take == url) {
        afterExit = true;  // its clean-up already waits for that engine's end
    }
    if (jobs_.erase(url)) Q_EMIT jobsChanged();
    if (latest_ == url) setLatest(std::nullopt);
    // stopRunning may have finished the stopped run already (and cleaned up after it).
    if (!afterExit) cleanUp(reel);
    next();
}

void ReelMaker::cleanUp(const fs::path& reel) {
    trash_.start([this, reel] {
        // A moment for the engine's last file operations, as its run has just ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::vector<std::string> failed;
        for (const fs::path& file : files(reel)) {
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(file, ec))) continue;
            // Moved where the user can get it back, never deleted: a failure leaves it in place.
            if (!Takes::moveToTrash(file)) failed.push_back(file.string());
        }
        if (failed.empty()) return;
        for (const std::string& file : failed) logLine("couldn't move " + file + " to the Trash");
        QMetaObject::invokeMethod(
            this, [this] { flash("Couldn't move the discarded reel to the Trash."); }, Qt::QueuedConnection);
    });
}

}  // namespace tavo::app
