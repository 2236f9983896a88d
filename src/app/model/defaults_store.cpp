#include "app/model/defaults_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include <QCoreApplication>

#include "platform/files/file_checks.h"
#include "platform/files/replace_file.h"
#include "platform/folders/folders.h"
#include "platform/log/log.h"

namespace tavo::app {

namespace {

bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::file_size(a, ec) != std::filesystem::file_size(b, ec) || ec) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> bx(1 << 16), by(1 << 16);
    while (x && y) {
        x.read(bx.data(), std::streamsize(bx.size()));
        y.read(by.data(), std::streamsize(by.size()));
        if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
    }
    return x.eof() && y.eof();
}

// Whether a copy kept aside earlier ("<file>.bad-…") already holds exactly what the file holds.
bool alreadyKept(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".bad-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0 && sameContents(entry.path(), file)) return true;
    return false;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", std::gmtime(&now));
    return buffer;
}

}  // namespace

std::filesystem::path DefaultsStore::defaultPath() { return folders::configHome() / "tavo" / "defaults.json"; }

DefaultsStore::DefaultsStore(std::filesystem::path file, QObject* parent) : QObject(parent), file_(std::move(file)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    read();
}

void DefaultsStore::read() {
    std::string text;
    try {
        // The engine's reader checks the kind before opening, so a FIFO cannot block the app
        // before its first window, nor a device feed it without end, nor a huge file take seconds.
        text = files::readFile(file_, maxBytes);
    } catch (const files::FileError& e) {
        if (e.code() == ENOENT) return;
        if (e.code() == EFBIG || e.code() == EINVAL || e.code() == EISDIR)
            moveAside(e.what());
        else
            Log::line("Tavo", "can't read settings from " + file_.string() + ": " + e.what());
        return;
    }
    defaults_file::Reading reading = defaults_file::read(text);
    values_ = std::move(reading.values);
    if (reading.damage.empty()) return;
    Log::line("Tavo", "settings in " + file_.string() + ": " + reading.damage);
    keepBadCopy();
    // Rewritten with what could be read, so the next launch finds a whole file.
    dirty_ = true;
    schedule();
}

void DefaultsStore::moveAside(const std::string& why) {
    // Reading it could block, take gigabytes or never end; moving it aside costs nothing and keeps
    // it (a link is moved, not what it points to).
    std::filesystem::path aside = file_;
    aside += ".bad-" + timeStamp();
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    Log::line("Tavo", "settings file " + file_.string() + " not read (" + why + ")" +
                          (ec ? "" : "; moved to " + aside.string()));
    badCopyKept_ = true;
}

DefaultsStore::~DefaultsStore() { flush(); }

std::optional<nlohmann::json> DefaultsStore::value(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::boolValue(const std::string& key) const {
    const auto it = values_.find(key);
    return it != values_.end() && it->is_boolean() && it->get<bool>();
}

void DefaultsStore::setValue(const std::string& key, nlohmann::json value) {
    values_[key] = std::move(value);
    dirty_ = true;
    schedule();
}

void DefaultsStore::schedule() {
    if (timer_.isActive()) return;
    const auto since = std::chrono::steady_clock::now() - lastWrite_;
    const auto wait = std::max<std::chrono::milliseconds>(
        std::chrono::milliseconds(0), writeInterval - std::chrono::duration_cast<std::chrono::milliseconds>(since));
    timer_.start(wait);
}

bool DefaultsStore::flush() {
    timer_.stop();
    if (!dirty_) return true;
    lastWrite_ = std::chrono::steady_clock::now();
    try {
        std::error_code ignored;
        std::filesystem::create_directories(file_.parent_path(), ignored);
        // One that could not be moved aside is not written into either: into a FIFO without a
        // reader the write would wait for good.
        files::checkInputKind(file_);
        files::replaceFile(file_, defaults_file::text(values_));
        ++writes_;
        dirty_ = false;
        reportedFailure_ = false;
        return true;
    } catch (const std::exception& e) {
        if (!reportedFailure_) Log::line("Tavo", "can't save settings to " + file_.string() + ": " + e.what());
        reportedFailure_ = true;
        return false;
    }
}

void DefaultsStore::keepBadCopy() {
    if (badCopyKept_) return;
    badCopyKept_ = true;
    if (alreadyKept(file_)) return;
    std::filesystem::path copy = file_;
    copy += ".bad-" + timeStamp();
    std::error_code failed;
    std::filesystem::copy_file(file_, copy, std::filesystem::copy_options::skip_existing, failed);
    if (failed)
        Log::line("Tavo", "can't keep a copy of " + file_.string() + ": " + failed.message());
    else
        Log::line("Tavo",
                  "settings in " + file_.string() + " could not all be read; the file is kept as " + copy.string());
}

}  // namespace tavo::app
