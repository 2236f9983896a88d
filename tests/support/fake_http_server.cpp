/*
 * Runs a scripted HTTP server on one background thread that takes one connection at a time: it
 * reads a request, records it, picks the next answer for its path, sends that in the chosen style
 * and closes. The test's thread queues answers and reads the record under the same mutex the
 * server thread uses, so both may run at once. An answer has to be queued before its request
 * arrives, or the client gets a 404.
 */
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tavo::test {

namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// cast keeps bytes above 127 from reaching tolower as negative values, which it doesn't allow.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One send may take only part of the data, so this loops over the rest. MSG_NOSIGNAL turns a
// client that hung up into a false return instead of a SIGPIPE that could end the test program.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

}  // namespace

std::string SeenRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return v;
    return {};
}

std::size_t SeenRequest::headerCount(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); }));
}

FakeHttpServer::FakeHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("fake server: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("fake server: cannot listen on the loopback interface");
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens and port_ is set, so a client can connect as
    // soon as the constructor returns.
    thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
    // The thread is joined before the socket closes, so serve never polls a closed descriptor.
    // When idle it notices the flag within about 20 ms.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string FakeHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::answer(const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path].push_back(std::move(answer));
}

std::vector<SeenRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void FakeHttpServer::clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    seen_.clear();
}

void FakeHttpServer::serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        handle(connection);
        ::close(connection);
    }
}

void FakeHttpServer::handle(int connection) {
    // One request per connection: every answer says "Connection: close".
    std::string data;
    char buffer[65536];
    auto readMore = [&] {
        pollfd p{connection, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
        if (!readMore()) return;

    SeenRequest request;
    const std::string head = data.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4.
    const std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
    request.method = first.substr(0, s1);
    request.target = first.substr(s1 + 1, s2 - s1 - 1);
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // A value of blanks alone becomes empty, since find_first_not_of then gives npos and erase
        // takes everything.
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    const std::string lengthText = request.header("Content-Length");
    const std::size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
    // The reads above may have brought part of the body already; with the head ending at 100 and a
    // length of 50, reading goes on until data holds 154 bytes.
    while (data.size() - headEnd - 4 < length)
        if (!readMore()) return;
    request.body = data.substr(headEnd + 4, length);

    FakeAnswer answer;
    {
        std::lock_guard lock(mutex_);
        // Recorded before anything is sent, so a client that has its answer will find its request
        // in requests().
        seen_.push_back(request);
        auto it = answers_.find(request.path());
        if (it == answers_.end() || it->second.empty()) {
            answer.status = 404;
            answer.body = "no answer for " + request.path();
        } else {
            answer = it->second.front();
            // Queued answers A and B are given as A, B, B and so on.
            if (it->second.size() > 1) it->second.erase(it->second.begin());
        }
    }

    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
    out += "Connection: close\r\n";
    // The full size is announced even for a cut or stalled answer, so the client can tell that the
    // body came up short.
    if (answer.lengthKnown) out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    bool typed = false;
    for (const auto& [name, value] : answer.headers) {
        out += name + ": " + value + "\r\n";
        typed = typed || sameName(name, "Content-Type");
    }
    if (!typed) out += "Content-Type: application/json; charset=UTF-8\r\n";
    out += "\r\n";
    if (!sendAll(connection, out.data(), out.size())) return;

    // Waits, but ends early when the client hangs up, so one stalled test does not hold up the
    // next request.
    auto pause = [&](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            pollfd p{connection, POLLRDHUP, 0};
            // The 10 ms poll is also the sleep between looks at the clock and at stop_.
            if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
        }
        return true;
    };
    switch (answer.style) {
    case FakeAnswer::Style::whole:
        sendAll(connection, answer.body.data(), answer.body.size());
        break;
    case FakeAnswer::Style::cut:
        sendAll(connection, answer.body.data(), answer.body.size() / 2);
        break;
    case FakeAnswer::Style::trickle:
        // pieceBytes must be above zero, or the position would never advance. Five bytes in pieces
        // of two go out as 2, 2 and 1, with a pause after each.
        for (std::size_t at = 0; at < answer.body.size() && !stop_; at += answer.pieceBytes) {
            if (!sendAll(connection, answer.body.data() + at, std::min(answer.pieceBytes, answer.body.size() - at)))
                return;
            if (!pause(answer.pieceDelaySeconds)) return;
        }
        break;
    case FakeAnswer::Style::stall:
        if (!pause(answer.stallSeconds)) return;
        break;
    }
    ::shutdown(connection, SHUT_WR);
}

}  // namespace tavo::test
