// The user defaults: one JSON object in "defaults.json" of the app's configuration folder
// ($XDG_CONFIG_HOME/tavo). Reads come from memory; writes are gathered and the file is replaced
// as a whole at most twice a second, and at once by flush() (called on quit and on destruction).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/model/defaults_file.h"

namespace tavo::app {

class DefaultsStore : public QObject {
    Q_OBJECT
public:
    // The file of the user's configuration folder.
    static std::filesystem::path defaultPath();

    // Reads the file (see defaults_file.h for what is kept of it); a missing file is an empty
    // store. A file that is not a regular file (a FIFO, a device or a link to one) or is larger
    // than maxBytes is not read at all: it is moved aside as "defaults.json.bad-<time>", so the
    // next write cannot replace it and the next launch does not meet it again. A file that is
    // damaged (not JSON, nested too deep, not an object, a value of the wrong kind) is copied
    // aside under that name once and rewritten with what could be read of it.
    explicit DefaultsStore(std::filesystem::path file, QObject* parent = nullptr);
    ~DefaultsStore() override;

    const std::filesystem::path& file() const { return file_; }

    // The stored value, or nothing when the key was never written.
    std::optional<nlohmann::json> value(const std::string& key) const;
    // A Bool default: false when never written or not a Bool.
    bool boolValue(const std::string& key) const;

    // Stores the value; the file follows within half a second.
    void setValue(const std::string& key, nlohmann::json value);

    // Writes pending changes now. Returns false when the file could not be written (the changes
    // stay pending and are tried again on the next write).
    bool flush();

    // Keeps a copy of the file as it is on disk beside it as "defaults.json.bad-<time>", once
    // per store and never a second copy of the same contents; called when part of it could not
    // be read, so the user's values are not lost when the next write replaces it.
    void keepBadCopy();

    static constexpr std::uintmax_t maxBytes = defaults_file::maxBytes;

    // How many times the file has been written.
    int writes() const { return writes_; }

    // The shortest time between two writes of the file.
    static constexpr std::chrono::milliseconds writeInterval{500};

private:
    void schedule();
    void read();
    void moveAside(const std::string& why);

    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    bool dirty_ = false;
    int writes_ = 0;
    bool badCopyKept_ = false;
    bool reportedFailure_ = false;
    std::chrono::steady_clock::time_point lastWrite_{};
    QTimer timer_;
};

}  // namespace tavo::app
