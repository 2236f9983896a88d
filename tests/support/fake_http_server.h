// A small HTTP/1.1 server on the loopback interface that stands in for a web service in tests:
// it answers each path from a script of answers and records every request it saw. Answers can
// be whole, cut off, trickled slowly, or stalled, to drive a client's transport errors.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavo::test {

struct FakeAnswer {
    enum class Style {
        whole,    // the whole answer at once
        cut,      // the head and half of the body, then the connection closes
        trickle,  // the body in pieces of `pieceBytes`, one every `pieceDelaySeconds`
        stall,    // the head, then nothing for `stallSeconds`, then the connection closes
    };
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Style style = Style::whole;
    bool lengthKnown = true;  // false: no Content-Length, the body ends when the connection does
    std::size_t pieceBytes = 1;
    double pieceDelaySeconds = 0.1;
    double stallSeconds = 5;
};

struct SeenRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string path() const { return target.substr(0, target.find('?')); }
    // The value of the first header of that name (any case); empty when there is none.
    std::string header(const std::string& name) const;
    // How many headers of that name were sent.
    std::size_t headerCount(const std::string& name) const;
};

class FakeHttpServer {
public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string origin() const;
    int port() const { return port_; }

    // Queues an answer for requests whose path (the target before "?") is `path`. Answers of a
    // path are given in the order queued; the last one repeats. Unknown paths get 404 with a
    // text body naming the path.
    void answer(const std::string& path, FakeAnswer answer);
    std::vector<SeenRequest> requests() const;
    void clear();

private:
    void serve();
    void handle(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<FakeAnswer>> answers_;
    std::vector<SeenRequest> seen_;
    std::thread thread_;
};

}  // namespace tavo::test
