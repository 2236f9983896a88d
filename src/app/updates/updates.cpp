#include "app/updates/updates.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <regex>

#include <nlohmann/json.hpp>

#include "app/model/defaults_file.h"
#include "platform/http/https_client.h"
#include "platform/log/log.h"

#ifndef TAVO_APP_VERSION
#define TAVO_APP_VERSION ""
#endif
#ifndef TAVO_UPDATES_HOST
#define TAVO_UPDATES_HOST ""
#endif

namespace tavo::app {

namespace {

constexpr const char* kLastCheckKey = defaults_file::lastUpdateCheckKey;
constexpr const char* kDocumentPath = "/tavo/version.json";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An absolute https address: the only kind the check asks and the only kind it offers to open.
bool isHttps(const std::string& address) {
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
    return http::isAbsoluteURL(address);
}

double secondsSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace AppInfo {
std::string version() {
    const std::string v = TAVO_APP_VERSION;
    return v.empty() ? "dev" : v;
}
std::string updates() {
    const std::string host = TAVO_UPDATES_HOST;
    return host.empty() ? std::string() : "https://" + host + kDocumentPath;
}
}  // namespace AppInfo

int compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            std::string_view runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
            // Leading zeros do not change the value; then the longer run is the larger number.
            while (runA.size() > 1 && runA.front() == '0') runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0') runB.remove_prefix(1);
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            if (const int c = runA.compare(runB); c != 0) return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    return (i < a.size()) - (j < b.size());
}

Updates::Updates(DefaultsStore& store, std::string address, std::string appVersion, QObject* parent)
    : QObject(parent), store_(store), address_(std::move(address)), appVersion_(std::move(appVersion)) {
    requests_.setMaxThreadCount(2);
}

Updates::~Updates() { requests_.waitForDone(); }

bool Updates::check() {
    const auto stored = store_.value(kLastCheckKey);
    const double last = stored && stored->is_number() ? stored->get<double>() : 0;
    const double now = secondsSince1970();
    if (now - last <= spacingSeconds && available_) return false;

    http::Request request;
    request.method = "GET";
    request.idleTimeoutSeconds = idleTimeoutSeconds;
    request.answerLimit = documentLimit;
    request.plainLoopback = false;
    if (const char* origin = std::getenv("TAVO_UPDATES_TEST_ORIGIN"); origin && *origin) {
        // Only a stand-in server on this machine, for tests.
        static const std::regex loopback(R"(http://(127\.0\.0\.1|\[::1\]|localhost):[0-9]{1,5})");
        if (!std::regex_match(origin, loopback)) {
            Log::line("Tavo", "TAVO_UPDATES_TEST_ORIGIN must be http://127.0.0.1:PORT, the address of a test server");
            return false;
        }
        request.url = std::string(origin) + kDocumentPath;
        request.plainLoopback = true;
    } else if (isHttps(address_)) {
        request.url = address_;
    } else {
        return false;  // no address, or one that would travel in the clear
    }

    // Stored before the request, so a failed request still counts as a check.
    store_.setValue(kLastCheckKey, now);
    requests_.start([this, request] {
        int status = 0;
        std::string body;
        try {
            http::Response response = http::perform(request);
            status = response.status;
            body = std::move(response.body);
        } catch (const http::Error&) {
            // No network, a stalled server, an answer over the limit: nothing is learned.
        }
        QMetaObject::invokeMethod(
            this,
            [this, status, body = std::move(body)] {
                apply(status, body);
                Q_EMIT checkFinished();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void Updates::apply(int status, const std::string& body) {
    // An error page is never a document, whatever it holds.
    if (status != 200) return;
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return;
    for (const auto& item : document.items())
        if (!item.value().is_string()) return;
    const auto version = document.find("version");
    const auto url = document.find("url");
    if (version == document.end() || url == document.end()) return;
    Release release{version->get<std::string>(), url->get<std::string>()};
    // The page is opened for the user: never one that travels in the clear or runs elsewhere.
    if (!isHttps(release.url)) return;
    if (compareVersions(release.version, appVersion_) <= 0) return;
    if (available_ == release) return;
    available_ = std::move(release);
    Q_EMIT availableChanged();
}

}  // namespace tavo::app
