#include "app/model/defaults_store.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <QCoreApplication>

#include "platform/files/replace_file.h"
#include "platform/folders/folders.h"
#include "platform/log/log.h"

namespace tavo::app {

namespace {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file_, ec);
    if (!ec && size > maxBytes) {
        // Reading it would take seconds and gigabytes; moving it aside costs nothing and keeps it.
        std::filesystem::path aside = file_;
        aside += ".bad-" + timeStamp();
        std::filesystem::rename(file_, aside, ec);
        Log::line("Tavo", "settings file " + file_.string() + " is " + std::to_string(size) +
                              " bytes, more than settings ever take; not read" +
                              (ec ? "" : ", moved to " + aside.string()));
        badCopyKept_ = true;
        return;
    }
    const auto text = readWholeFile(file_);
    if (!text) return;
    nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_object())
        values_ = std::move(parsed);
    else
        keepBadCopy();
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
        files::replaceFile(file_, values_.dump(2) + "\n");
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
