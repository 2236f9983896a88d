// Requests to web services over HTTPS. Plain HTTP is accepted only towards the loopback
// interface, where tests run their stand-in servers; a redirect may only lead to HTTPS. Nothing
// of a request or an answer is logged: requests carry access tokens in their headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo::http {

// A request that could not be carried out: no connection, a refused URL, a stalled or cut
// transfer, an unreadable body file, an answer over the size limit. The message names the host
// and the reason, never a header or a body.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Request {
    std::string method = "GET";  // "GET", "POST", or another verb sent as it stands
    std::string url;             // absolute https URL, or http to a loopback address
    // Header fields in order; a later field with the same name (any case) replaces an earlier
    // one. Names and values may not hold line breaks or NUL.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent when not empty and there is no file
    // A file whose bytes from `fileOffset` to its end form the body, streamed from disk. It
    // takes precedence over `body`.
    std::optional<std::filesystem::path> file;
    std::int64_t fileOffset = 0;
    // The transfer fails when no byte moves for this long; there is no limit on a transfer that
    // keeps moving, however long it takes.
    int idleTimeoutSeconds = 60;
    // Answers longer than this are refused.
    std::size_t answerLimit = std::size_t{16} << 20;
    // Whether plain HTTP to a loopback address is accepted; false: https alone, everywhere.
    bool plainLoopback = true;
};

struct Response {
    int status = 0;                          // the HTTP status code
    std::string body;                        // the answer's bytes
    std::optional<std::string> contentType;  // the Content-Type field as sent, when there is one
};

// Performs the request, following redirects to HTTPS addresses only. Any status is a response;
// throws Error when no complete answer arrives.
Response perform(const Request& request);

// Whether the text is an absolute URL (a scheme and what follows it) by the rules of RFC 3986.
bool isAbsoluteURL(std::string_view text);

// The bytes with every one but the unreserved characters of RFC 3986 (letters, digits, "-", ".",
// "_", "~") written as "%" and two upper-case hex digits.
std::string percentEncoded(std::string_view text);
// Every "%" followed by two hex digits as the byte they stand for; anything else as it stands.
std::string percentDecoded(std::string_view text);

}  // namespace tavo::http
