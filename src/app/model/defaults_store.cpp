#include "app/model/defaults_store.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include <QCoreApplication>

#include "platform/files/replace_file.h"
#include "platform/folders/folders.h"

namespace tavo::app {

namespace {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
        if (!reportedFailure_) std::fprintf(stderr, "Tavo: can't save settings to %s: %s\n", file_.c_str(), e.what());
        reportedFailure_ = true;
        return false;
    }
}

void DefaultsStore::keepBadCopy() {
    if (badCopyKept_) return;
    badCopyKept_ = true;
    std::filesystem::path copy = file_;
    copy += ".bad-" + timeStamp();
    std::error_code failed;
    std::filesystem::copy_file(file_, copy, std::filesystem::copy_options::skip_existing, failed);
    if (failed) std::fprintf(stderr, "Tavo: can't keep a copy of %s: %s\n", file_.c_str(), failed.message().c_str());
}

}  // namespace tavo::app
