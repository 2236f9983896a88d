// The platform's audio catalogue: search, trending, one track's detail, and its download.
#include "engine/ig/audio_catalogue.h"

#include "engine/ig/graph_coding.h"
#include "engine/ig/graph_values.h"
#include "engine/model/json.h"
#include "platform/files/private_folder.h"
#include "platform/files/replace_file.h"
#include "platform/folders/folders.h"
#include "platform/http/https_client.h"

namespace tavo {

namespace {

// An id from the platform made safe as a file name: only letters, digits, "_", "-" and ".",
// never starting with a dot, never empty.
std::string fileNameOf(const std::string& id) {
    std::string out;
    for (char c : id.substr(0, 128)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        out += plain ? c : '_';
    }
    if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
    return out;
}

// The extension of the last part of a URL's path, without query or fragment.
std::string pathExtension(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    const std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

// Where a downloaded track goes: at the given path, a folder gets "<id>.<ext>" inside it.
std::filesystem::path targetOf(const std::filesystem::path& destination, bool namedFolder, const IGAudio& audio,
                               const std::string& extension) {
    std::error_code ec;
    const bool folder = namedFolder || std::filesystem::is_directory(destination, ec);
    if (!folder) return destination;
    return destination / (fileNameOf(audio.id) + "." + extension);
}

constexpr std::size_t kAudioLimit = std::size_t{256} << 20;

}  // namespace

std::string AudioCatalogue::fileExtension(const std::optional<std::string>& mime, const std::string& url) {
    if (mime) {
        const std::string& m = *mime;
        if (m == "audio/mp4" || m == "audio/x-m4a" || m == "audio/m4a") return "m4a";
        if (m == "audio/mpeg" || m == "audio/mp3") return "mp3";
        if (m == "audio/aac") return "aac";
        if (m == "audio/wav" || m == "audio/x-wav" || m == "audio/wave") return "wav";
        if (m == "video/mp4") return "mp4";
    }
    const std::string fromPath = fileNameOf(pathExtension(url));
    return pathExtension(url).empty() ? "m4a" : fromPath;
}

std::filesystem::path AudioCatalogue::defaultFolder() { return folders::cacheHome() / "tavocut-ig"; }

AudioCatalogue::List AudioCatalogue::search(const std::optional<std::string>& query, const std::string& kind) {
    const IGAccount account = client_.currentAccount();
    std::map<std::string, std::string> fields{{"audio_type", kind}, {"user_id", account.id}};
    if (query && !query->empty()) fields["search_query"] = *query;
    const json::Value answer = client_.send(
        {.step = "audio search", .method = "GET", .url = graph_coding::graph("ig_audio", fields, client_.version())});
    const json::Value* list = graph_values::member(answer, "audio");
    if (!list) list = graph_values::member(answer, "data");
    List out;
    if (!list || !list->is_array()) return out;
    for (const json::Value& item : *list) {
        if (!item.is_object()) return {};
    }
    for (const json::Value& item : *list) {
        std::optional<IGAudio> audio;
        try {
            audio = IGAudio::fromGraph(item);
        } catch (const IGError&) {
            audio.reset();
        }
        if (audio)
            out.tracks.push_back(std::move(*audio));
        else
            ++out.leftOut;
    }
    return out;
}

AudioCatalogue::List AudioCatalogue::trending(const std::string& kind) { return search(std::nullopt, kind); }

IGAudio AudioCatalogue::detail(const std::string& audioID) {
    const IGAccount account = client_.currentAccount();
    const json::Value answer =
        client_.send({.step = "audio " + audioID,
                      .method = "GET",
                      .url = graph_coding::graph(audioID, {{"user_id", account.id}}, client_.version())});
    auto audio = IGAudio::fromGraph(answer);
    if (!audio) throw IGError::http(200, "no audio in the response");
    return std::move(*audio);
}

std::filesystem::path AudioCatalogue::download(const std::string& audioID,
                                               const std::optional<std::filesystem::path>& destination) {
    return download(detail(audioID), destination);
}

std::filesystem::path AudioCatalogue::download(const IGAudio& audio,
                                               const std::optional<std::filesystem::path>& destination) {
    if (!audio.downloadURL) throw IGError::refused("Instagram offers no download for " + audio.id);
    const std::string& link = *audio.downloadURL;
    // Only over https: the file is opened and analysed later, so it must come unaltered.
    if (link.rfind("https://", 0) != 0 || !http::isAbsoluteURL(link))
        throw IGError::refused("refused the download link of " + audio.id + ": not an https address");

    // Asked before the download, so that a refused folder costs no transfer.
    std::filesystem::path folder;
    bool namedFolder = false;
    if (destination) {
        folder = *destination;
        namedFolder = !destination->empty() && destination->string().back() == '/';
    } else {
        folder = defaultFolder();
        files::requirePrivateFolder(folder);
        namedFolder = true;
    }

    http::Request request;  // no Authorization: the link is signed on its own
    const std::size_t path = link.find('/', 8);
    const IGSession& session = client_.session();
    request.url =
        session.origin.empty() ? link : session.origin + (path == std::string::npos ? "/" : link.substr(path));
    request.idleTimeoutSeconds = session.idleTimeoutSeconds;
    request.answerLimit = kAudioLimit;
    // A transfer cut short fails here, before anything is written.
    const http::Response response = http::perform(request);
    if (response.status < 200 || response.status > 299)
        throw IGError::http(response.status, "download link expired or refused");

    const std::filesystem::path target =
        targetOf(folder, namedFolder, audio, fileExtension(response.contentType, link));
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    // Written under a private temporary name beside the target and renamed over it when whole.
    files::replaceFile(target, response.body);
    return target;
}

}  // namespace tavo
