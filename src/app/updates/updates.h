// The update check: a small JSON document on the maker's web site names the newest release;
// when it is newer than this build, `available` holds its version and download page. A check
// needs no answer: every failure leaves things as they were.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QThreadPool>

#include "app/model/defaults_store.h"

namespace tavo::app {

namespace AppInfo {
// This build's version (the build setting TAVO_APP_VERSION), "dev" when it names none.
std::string version();
// The version document's address, "https://" + the build setting TAVO_UPDATES_HOST +
// "/tavo/version.json"; empty when the build names no host (such a build never checks).
std::string updates();
}  // namespace AppInfo

// Compares two version texts with runs of digits taken by their numeric value ("1.10" is
// greater than "1.9"); other characters compare one by one. Negative, 0 or positive.
int compareVersions(std::string_view a, std::string_view b);

class Updates : public QObject {
    Q_OBJECT
public:
    struct Release {
        std::string version;
        std::string url;  // the download page, always https
        bool operator==(const Release&) const = default;
    };

    // A check of `address` for a build of `appVersion`, keeping "lastUpdateCheck" in the store.
    Updates(DefaultsStore& store, std::string address = AppInfo::updates(), std::string appVersion = AppInfo::version(),
            QObject* parent = nullptr);
    ~Updates() override;

    const std::optional<Release>& available() const { return available_; }

    // Starts a check unless a newer release is known and the last check lies less than 12 hours
    // back. The request runs off the main thread; the answer is applied on it. Only an https
    // address is asked (or, for tests, the loopback server that TAVO_UPDATES_TEST_ORIGIN names);
    // any other is refused before a request is made. Returns whether a request was started.
    bool check();

    static constexpr double spacingSeconds = 12 * 3600;
    static constexpr std::size_t documentLimit = 64 * 1024;
    static constexpr int idleTimeoutSeconds = 20;

Q_SIGNALS:
    void availableChanged();
    // A started check has ended, whatever its outcome.
    void checkFinished();

private:
    void apply(int status, const std::string& body);

    DefaultsStore& store_;
    std::string address_;
    std::string appVersion_;
    std::optional<Release> available_;
    QThreadPool requests_;
};

}  // namespace tavo::app
