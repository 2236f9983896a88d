// Publishing a reel in the platform's container flow: container, resumable upload of a local
// movie, the processing wait, publish and the permalink; and the same conversation as a dry run.
#include "engine/ig/reel_publisher.h"

#include "engine/ig/graph_coding.h"
#include "engine/ig/graph_values.h"
#include "engine/ig/preflight.h"
#include "engine/model/json.h"
#include "platform/clock/monotonic_clock.h"
#include "platform/http/https_client.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tavo {

namespace {

using graph_values::member;

// Compared as whole strings by requireId, so a dry run must pass exactly these.
constexpr const char* kUserPlaceholder = "{ig-user-id}";
constexpr const char* kContainerPlaceholder = "{container-id}";
constexpr const char* kMediaPlaceholder = "{media-id}";

// A placeholder of a dry run, or an id checked as a plain name before it enters an address.
void requireId(const std::string& id, std::string_view what) {
    // The exemption holds for an exact match alone: "{container-id}" passes, while
    // "{container-id}/x" goes on to requirePlainName.
    if (id == kUserPlaceholder || id == kContainerPlaceholder || id == kMediaPlaceholder) return;
    graph_coding::requirePlainName(id, what);
}

// Whether `url` is an https address on the upload host `base` ("https://host" without a trailing
// "/"): the only place the movie and the token may go.
bool onUploadHost(const std::string& url, const std::string& base) {
    return base.starts_with("https://") && url.size() > base.size() && url.starts_with(base) &&
           url[base.size()] == '/' && http::isAbsoluteURL(url);
}

// A failure after which the upload is worth resuming: the transport's, a transient refusal, a
// server error, or an upload error that says so.
bool passing(const std::exception_ptr& error) {
    // Rethrowing is how the stored exception's type is found out. What is not an IGError falls to
    // the last handler and counts as passing; IGError kinds without a case of their own are final.
    try {
        std::rethrow_exception(error);
    } catch (const IGError& e) {
        switch (e.kind()) {
        case IGError::Case::api:
            return e.transient();
        case IGError::Case::http:
            // A 503 is worth another attempt, a 404 is not.
            return e.status() >= 500;
        case IGError::Case::upload:
            return e.retriable();
        default:
            return false;
        }
    } catch (...) {
        return true;
    }
}

}  // namespace

IGRequest ReelPublisher::containerRequest(const IGReel& reel, const std::string& user, const std::string& version) {
    requireId(user, "Instagram user id");
    IGRequest request{.step = "create the reel container",
                      .method = "POST",
                      .url = graph_coding::graph(user + "/media", {}, version)};
    request.form.emplace_back("media_type", "REELS");
    // A local movie is only announced here, and its bytes follow through uploadRequest. A hosted
    // one is handed over by address. publish and dryRun ask movieFile the same question, so the
    // upload step and this field stay in agreement.
    if (Preflight::movieFile(reel.video))
        request.form.emplace_back("upload_type", "resumable");
    else
        request.form.emplace_back("video_url", reel.video);
    if (!reel.caption.empty()) request.form.emplace_back("caption", reel.caption);
    request.form.emplace_back("share_to_feed", reel.shareToFeed ? "true" : "false");
    // Presence is tested, not the value, so an offset of 0 is sent too.
    if (reel.coverOffsetMs) request.form.emplace_back("thumb_offset", std::to_string(*reel.coverOffsetMs));
    // Both volumes travel inside the audio configuration, so without an audio id neither is sent.
    if (reel.audioID) {
        json::Value audio = json::Value::object();
        audio["audio_id"] = *reel.audioID;
        audio["audio_volume"] = reel.musicVolume;
        audio["video_volume"] = reel.voiceVolume;
        request.form.emplace_back("audio_configuration", graph_coding::json(audio));
    }
    if (reel.trial) {
        json::Value trial = json::Value::object();
        trial["graduation_strategy"] = "MANUAL";
        request.form.emplace_back("trial_params", graph_coding::json(trial));
    }
    return request;
}

IGRequest ReelPublisher::uploadRequest(const std::filesystem::path& movie, std::int64_t size, std::int64_t offset,
                                       const std::string& container, const std::optional<std::string>& url,
                                       const std::string& version, const std::string& uploadBase) {
    std::string address;
    // A given address is used as it stands, without a look at its host; publish makes that check
    // before calling upload. The version and the container id matter only for the fallback below.
    if (url) {
        address = *url;
    } else {
        graph_coding::requirePlainName(version, "Graph API version");
        requireId(container, "container id");
        std::string id = container;
        // Raw braces have no place in a URL, and this address is joined by hand, so the
        // placeholder goes in percent-encoded.
        if (id == kContainerPlaceholder) id = "%7Bcontainer-id%7D";
        address = uploadBase + "/ig-api-upload/" + version + "/" + id;
    }
    IGRequest request{
        .step = "upload the video (" + std::to_string(size) + " bytes)", .method = "POST", .url = address};
    // The size is the whole movie's even when resuming: 10000000 bytes resumed at 4000000 send
    // offset 4000000 and file_size 10000000. The header and fileOffset below must carry the same
    // number.
    request.headers = {{"offset", std::to_string(offset)}, {"file_size", std::to_string(size)}};
    request.file = movie;
    request.fileOffset = offset;
    return request;
}

// One request serves two readers: waitUntilReady takes status_code and status from the answer,
// upload takes the byte count under video_status.
IGRequest ReelPublisher::statusRequest(const std::string& container, const std::string& version) {
    requireId(container, "container id");
    return {.step = "wait until status_code is FINISHED",
            .method = "GET",
            .url = graph_coding::graph(container, {{"fields", "status_code,status,video_status"}}, version)};
}

IGRequest ReelPublisher::publishRequest(const std::string& user, const std::string& container,
                                        const std::string& version) {
    // Only the user id enters the path and is checked here; the container id travels in the form.
    requireId(user, "Instagram user id");
    return {.step = "publish",
            .method = "POST",
            .url = graph_coding::graph(user + "/media_publish", {}, version),
            .headers = {},
            .form = {{"creation_id", container}}};
}

IGRequest ReelPublisher::permalinkRequest(const std::string& media, const std::string& version) {
    requireId(media, "media id");
    return {.step = "fetch the permalink",
            .method = "GET",
            .url = graph_coding::graph(media, {{"fields", "permalink,shortcode"}}, version)};
}

// Builds the requests in the order publish sends them, through the same builders, and sends none.
// A user id that is given is still checked, so a bad one throws here as well.
std::vector<IGRequest> ReelPublisher::dryRun(const IGReel& reel, const std::optional<std::string>& user,
                                             const std::string& version) {
    const std::string who = user.value_or(kUserPlaceholder);
    std::vector<IGRequest> list{containerRequest(reel, who, version)};
    if (const auto movie = Preflight::movieFile(reel.video)) {
        // The error_code overload keeps an unreadable movie from throwing; its step then reads
        // "upload the video (0 bytes)".
        std::error_code ec;
        const auto size = std::filesystem::file_size(*movie, ec);
        list.push_back(uploadRequest(*movie, ec ? 0 : static_cast<std::int64_t>(size), 0, kContainerPlaceholder,
                                     std::nullopt, version));
    }
    list.push_back(statusRequest(kContainerPlaceholder, version));
    list.push_back(publishRequest(who, kContainerPlaceholder, version));
    list.push_back(permalinkRequest(kMediaPlaceholder, version));
    return list;
}

// waitUntilReady only subtracts one reading from another, so the clock's origin doesn't matter. A
// session clock has to advance across pauses, or the five-minute limit is never reached.
double ReelPublisher::now() const {
    if (client_.session().now) return client_.session().now();
    return clock::monotonicNow();
}

void ReelPublisher::pause(double seconds) const {
    if (client_.session().sleep) return client_.session().sleep(seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Makes up to three attempts, asking the platform between them how many bytes it holds. It leaves
// by returning once the movie is over there, or by throwing.
void ReelPublisher::upload(const std::filesystem::path& movie, const std::string& container,
                           const std::optional<std::string>& url, const Progress& progress) {
    // Unlike in dryRun, a size that can't be read throws, which ends the publishing before a byte
    // is sent.
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(movie));
    const auto megabytes = [&] { return "uploading " + std::to_string(size / 1'000'000) + " MB"; };
    progress(megabytes());
    std::int64_t offset = 0;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            client_.send(
                uploadRequest(movie, size, offset, container, url, client_.version(), client_.session().uploadBase));
            return;
        } catch (...) {
            // Kept beyond the handler so that the status request below runs outside the try; if
            // that request fails, its own error ends the upload.
            failure = std::current_exception();
        }
        // Failures one and two may lead to another attempt; the third is rethrown unchanged, even
        // when it is a passing one.
        if (attempt >= 3 || !passing(failure)) std::rethrow_exception(failure);
        const json::Value status = client_.send(statusRequest(container, client_.version()));
        const json::Value* phase = member(status, "video_status");
        if (phase) phase = member(*phase, "uploading_phase");
        // Without a reported phase or count this is 0, and the movie is sent again from its start.
        const std::int64_t held =
            phase ? graph_values::integer(member(*phase, "bytes_transferred"), "bytes_transferred").value_or(0) : 0;
        // An attempt can fail after the last byte has arrived, for instance when only the answer
        // was lost; then nothing is left to send.
        if (held >= size) return;
        // The platform's count is a total from the start of the movie, so it replaces the old
        // offset instead of being added to it.
        offset = std::max<std::int64_t>(held, 0);
        progress(offset > 0 ? "resuming at " + std::to_string(offset) + " of " + std::to_string(size) + " bytes"
                            : megabytes());
    }
}

// Polls with growing pauses of 3, 4.5, 6.75, 10.125 and about 15.2 seconds, then 20 each time.
void ReelPublisher::waitUntilReady(const std::string& container, const Progress& progress) {
    const double start = now();
    double pauseSeconds = 3.0;
    const auto checkTime = [&] {
        // Tested before the first request and after each pause, so the wait can overrun: a
        // 20-second pause begun at 290 s ends at 310 s and throws without asking again.
        if (now() - start >= 300)
            throw IGError::container("still processing after 5 minutes; container " + container +
                                     " stays publishable for 24 h");
    };
    checkTime();
    for (;;) {
        const json::Value answer = client_.send(statusRequest(container, client_.version()));
        // A missing status_code becomes "?", which like other unlisted states means waiting on.
        const std::string state = graph_values::text(answer, "status_code").value_or("?");
        if (state == "FINISHED" || state == "PUBLISHED") return;
        if (state == "ERROR" || state == "EXPIRED")
            throw IGError::container(state + ": " + graph_values::text(answer, "status").value_or("no detail"));
        progress("processing (" + std::to_string(static_cast<long long>(now() - start)) + " s)");
        pause(pauseSeconds);
        checkTime();
        pauseSeconds = std::min(pauseSeconds * 1.5, 20.0);
    }
}

// Each step needs the one before: the container's id for upload, wait and publishing, the media id
// for the link. `progress` must hold a callable, since calling an empty std::function throws.
IGPost ReelPublisher::publish(const IGReel& reel, const Progress& progress) {
    const IGAccount account = client_.currentAccount();
    const json::Value created = client_.send(containerRequest(reel, account.id, client_.version()));
    const auto container = graph_coding::string(member(created, "id"));
    if (!container) throw IGError::http(200, "no container id");
    // Called directly rather than through requireId, whose exemption for placeholders has no place
    // with an id from a real answer.
    graph_coding::requirePlainName(*container, "container id");
    progress("container " + *container);
    if (const auto movie = Preflight::movieFile(reel.video)) {
        std::optional<std::string> url = graph_values::text(created, "uri");
        // A uri that isn't absolute is dropped, and uploadRequest builds the fallback address
        // instead; an absolute one on another host stops the publishing below.
        if (url && !http::isAbsoluteURL(*url)) url.reset();
        // The upload carries the token: an address the answer names elsewhere is refused.
        if (url && !onUploadHost(*url, client_.session().uploadBase))
            throw IGError::refused("refused to upload to an address outside " + client_.session().uploadBase);
        upload(*movie, *container, url, progress);
    }
    // Hosted videos wait here too, since the platform has to process them as well.
    waitUntilReady(*container, progress);
    const json::Value published = client_.send(publishRequest(account.id, *container, client_.version()));
    const auto media = graph_coding::string(member(published, "id"));
    if (!media) throw IGError::http(200, "no media id");
    // Checked like the container's, since it names the next request's path. The reel may be out
    // by now: the refusal says so rather than leaving its link out unsaid.
    try {
        graph_coding::requirePlainName(*media, "media id");
    } catch (const IGError& e) {
        throw IGError::refused("the reel may be published, but " + e.message() + "; look for it in the app");
    }
    progress("published " + *media);
    IGPost post{*media, std::nullopt};
    try {
        const json::Value link = client_.send(permalinkRequest(*media, client_.version()));
        // A link that isn't an absolute URL is left out like a missing one, and the post keeps its
        // id alone.
        if (auto permalink = graph_values::text(link, "permalink"); permalink && http::isAbsoluteURL(*permalink))
            post.permalink = std::move(*permalink);
    } catch (const std::exception&) {
        // The reel is published; a missing link is no failure.
    }
    return post;
}

}  // namespace tavo
