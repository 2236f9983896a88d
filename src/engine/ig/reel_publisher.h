// Publishing a reel in the platform's container flow: container, resumable upload of a local
// movie, the processing wait, publish and the permalink; and the same conversation as a dry run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/ig/graph_client.h"
#include "engine/ig/ig_types.h"

namespace tavo {

class ReelPublisher {
public:
    // Publishing requests. Ids may be the placeholders "{ig-user-id}", "{container-id}" and
    // "{media-id}" of a dry run. Without an upload URL the upload goes to the fallback address
    // under `uploadBase`.
    static IGRequest containerRequest(const IGReel& reel, const std::string& user, const std::string& version);
    static IGRequest uploadRequest(const std::filesystem::path& movie, std::int64_t size, std::int64_t offset,
                                   const std::string& container, const std::optional<std::string>& url,
                                   const std::string& version, const std::string& uploadBase = IGSession{}.uploadBase);
    static IGRequest statusRequest(const std::string& container, const std::string& version);
    static IGRequest publishRequest(const std::string& user, const std::string& container, const std::string& version);
    static IGRequest permalinkRequest(const std::string& media, const std::string& version);

    // The whole publishing conversation for the reel, with placeholders for the ids the platform
    // hands out; reads only the movie's size (0 when it cannot be read).
    static std::vector<IGRequest> dryRun(const IGReel& reel, const std::optional<std::string>& user,
                                         const std::string& version);

    // Publishes through `client`, which must outlive the publisher.
    explicit ReelPublisher(GraphClient& client) : client_(client) {}

    using Progress = std::function<void(const std::string&)>;
    // Container, upload of a local movie (resumed from the offset the platform reports), the
    // processing wait, publish and the permalink, for the client's current account. Progress
    // lines come through `progress`.
    IGPost publish(const IGReel& reel, const Progress& progress);

private:
    void upload(const std::filesystem::path& movie, const std::string& container, const std::optional<std::string>& url,
                const Progress& progress);
    void waitUntilReady(const std::string& container, const Progress& progress);
    double now() const;
    void pause(double seconds) const;

    GraphClient& client_;
};

}  // namespace tavo
