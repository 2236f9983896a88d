/*
 * Carries out an HTTP request with libcurl and returns the status, body and content type, with
 * helpers for checking addresses and percent-encoding. perform() tests the address, method and
 * headers before it opens the file to send or sets up the transfer. While curl runs, it calls
 * receive() and sendBody(), which share one Transfer with perform(): they note there why they
 * stopped, and perform() looks at those notes first when it words the error. An HTTP error status
 * is not a failure here and comes back as an ordinary response.
 */
#include "platform/http/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

namespace tavo::http {

namespace {

void initialiseOnce() {
    static std::once_flag once;
    // A throw from the call leaves the flag unset, so the next request tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw Error("cannot start the network library");
    });
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }  // a failure to close a read is moot
};

// An absent part and a failure both give an empty string; an empty scheme is then refused by
// perform().
std::string urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 written as a dotted quad; curl has already normalised the host.
    unsigned a, b, c, d;
    char rest;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a == 127 && b < 256 && c < 256 &&
           d < 256;
}

bool holdsLineBreak(const std::string& text) {
    // The explicit length 3 keeps the NUL in the set. A NUL counts as a break because it would cut
    // the header line short where curl reads it as a C string.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool tooLong = false;
    // Borrowed: perform() opens and closes it.
    std::FILE* file = nullptr;
    int readErrno = 0;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // `body` never grows past `limit`, so the subtraction cannot wrap, while adding n to the size
    // might. With a limit of 10 and 8 bytes held, 2 more are taken and 3 end the transfer.
    if (n > t.limit - t.body.size()) {
        t.tooLong = true;
        return 0;  // ends the transfer with a write error
    }
    t.body.append(data, n);
    return n;
}

std::size_t sendBody(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = std::fread(buffer, 1, size * count, t.file);
    if (n == 0 && std::ferror(t.file)) {
        // perform() reads 0 as no reading error, so EIO is used when errno says nothing.
        t.readErrno = errno ? errno : EIO;
        return CURL_READFUNC_ABORT;
    }
    return n;
}

// 268435456 gives "256 MiB"; 1500000 is not a whole number of MiB and gives "1500000 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool isAbsoluteURL(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return false;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return false;
    const std::string copy(text);
    return curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

namespace {

// The library counts in int and reads a length of 0 as "up to the NUL": both kept away from it.
void requireEscapable(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw Error("a text too long to percent-encode");
}

}  // namespace

std::string percentEncoded(std::string_view text) {
    if (text.empty()) return {};
    requireEscapable(text);
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) throw std::bad_alloc();
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

std::string percentDecoded(std::string_view text) {
    if (text.empty()) return {};
    requireEscapable(text);
    int length = 0;
    char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
    if (!decoded) throw std::bad_alloc();
    // The length is needed because "%00" decodes to a NUL, which would otherwise end the text
    // early.
    std::string out(decoded, static_cast<std::size_t>(length));
    curl_free(decoded);
    return out;
}

Response perform(const Request& request) {
    initialiseOnce();

    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || request.url.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK)
        throw Error("not a usable web address: " + request.url);
    const std::string scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const std::string host = urlPart(url.get(), CURLUPART_HOST);
    // Plain http needs both the caller's consent and a loopback host; either alone is refused
    // below.
    const bool plainAllowed = request.plainLoopback && isLoopback(host);
    if (scheme != "https" && !(scheme == "http" && plainAllowed))
        throw Error("refused to send a request to " + host + " without encryption (only https is allowed)");
    // The method goes into the request line as it stands, so only capital letters pass: "PATCH"
    // does, "get" and "GET /x" do not.
    if (request.method.empty() ||
        !std::all_of(request.method.begin(), request.method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        throw Error("not an HTTP method: " + request.method);
    // curl takes 0 as its own default for connecting and as no idle limit at all, so it must not
    // get that far.
    if (request.idleTimeoutSeconds <= 0) throw Error("the idle timeout must be positive");

    // Later fields replace earlier ones of the same name; the values are never shown in errors
    // because they may hold the access token.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& header : request.headers) {
        const std::string& name = header.first;
        const std::string& value = header.second;
        if (name.empty() || holdsLineBreak(name) || name.find(':') != std::string::npos)
            throw Error("not a usable header name: " + name);
        if (holdsLineBreak(value)) throw Error("the value of the header " + name + " holds a line break");
        // The field keeps its first place and spelling: "Accept: a" followed by "accept: b" is
        // sent as "Accept: b".
        auto same = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return sameName(f.first, name); });
        if (same != fields.end())
            same->second = value;
        else
            fields.emplace_back(name, value);
    }
    std::unique_ptr<curl_slist, ListDeleter> headerList;
    auto addHeader = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
        if (!next) throw Error("out of memory");
        (void)headerList.release();
        headerList.reset(next);
    };
    // curl takes "Name:" with nothing after it as an order to leave the header out. "Name;" sends
    // it with an empty value.
    for (const auto& [name, value] : fields) addHeader(value.empty() ? name + ";" : name + ": " + value);
    // Bodies go at once; waiting for a "100 Continue" only slows uploads down.
    addHeader("Expect:");
    // A file's bytes are no form: the library would call them one unless the caller names a type.
    const bool typed =
        std::any_of(fields.begin(), fields.end(), [](const auto& f) { return sameName(f.first, "Content-Type"); });
    if (request.file && !typed) addHeader("Content-Type:");

    Transfer transfer;
    transfer.limit = request.answerLimit;
    std::unique_ptr<std::FILE, FileCloser> file;
    curl_off_t fileBytes = 0;
    if (request.file) {
        const std::string name = request.file->string();
        if (request.fileOffset < 0) throw Error("cannot read " + name + " from a negative offset");
        file.reset(std::fopen(name.c_str(), "rb"));
        if (!file) throw Error("cannot read " + name + ": " + std::strerror(errno));
        std::error_code ec;
        const auto size = std::filesystem::file_size(*request.file, ec);
        if (ec) throw Error("cannot read " + name + ": " + ec.message());
        const auto offset = static_cast<std::uintmax_t>(request.fileOffset);
        // The body runs from the offset to the end: 1000 bytes from offset 400 leave 600. An
        // offset at or past the end gives an empty body.
        fileBytes = offset >= size ? 0 : static_cast<curl_off_t>(size - offset);
        if (fileBytes > 0 && fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0)
            throw Error("cannot read " + name + ": " + std::strerror(errno));
        transfer.file = file.get();
    }

    // Declared after the address, header list, transfer and file, so it is destroyed before them;
    // curl keeps pointers to these and copies none.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw Error("cannot start a request");
    CURL* c = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plainAllowed ? "http,https" : "https");
    // Redirects are held to https even when the first address was plain http on this machine.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its timeouts, which do not mix with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // A proxy set in the environment would otherwise be handed requests meant for this machine.
    if (isLoopback(host)) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // An idle limit, never a limit on the whole transfer: a large upload on a slow line may take
    // as long as it needs while bytes keep moving.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.idleTimeoutSeconds));
    // With the next line, a speed below 1 byte per second for the whole idle time ends the
    // transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idleTimeoutSeconds));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // Lets curl give up as soon as the announced size is over the limit. receive() still counts,
    // since an answer need not announce its size.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.answerLimit));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());

    if (request.file) {
        // POST mode makes curl fetch the body through sendBody(); for another method only the word
        // in the request line is changed.
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, sendBody);
        curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, fileBytes);
        if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (!request.body.empty() || request.method == "POST") {
        // A POST with an empty body comes here too, as curl would otherwise ask its read function
        // for one. The size is given so that NUL bytes count, and the body is not copied, so
        // `request` must last through the transfer.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK) {
        // curl reports a stop by receive() as a write error, so the flag is what tells an answer
        // that is too long from other failures.
        if (transfer.tooLong || result == CURLE_FILESIZE_EXCEEDED)
            throw Error("the answer from " + host + " is larger than " + sizeText(request.answerLimit));
        if (transfer.readErrno)
            throw Error("cannot read " + request.file->string() + ": " + std::strerror(transfer.readErrno));
        if (result == CURLE_OPERATION_TIMEDOUT)
            throw Error(host + " sent nothing for " + std::to_string(request.idleTimeoutSeconds) + " s");
        // The first address has passed the scheme check, so this is put down to a redirect.
        if (result == CURLE_UNSUPPORTED_PROTOCOL)
            throw Error(host + " redirected the request to an address that is not https");
        const std::string reason = errorText[0] ? errorText : curl_easy_strerror(result);
        throw Error("request to " + host + " failed: " + reason);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    Response response{static_cast<int>(status), std::move(transfer.body), std::nullopt};
    // The text belongs to the curl handle and is copied into the response before the handle goes.
    const char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.contentType = type;
    return response;
}

}  // namespace tavo::http
