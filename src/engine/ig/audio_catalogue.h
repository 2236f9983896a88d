// The platform's audio catalogue, asked for the client's current account: search, trending, one
// track's detail, and its download.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/ig/graph_client.h"
#include "engine/ig/ig_types.h"

namespace tavo {

class AudioCatalogue {
public:
    // The extension for a downloaded audio file: from the MIME type, else the link's path, else
    // "m4a".
    static std::string fileExtension(const std::optional<std::string>& mime, const std::string& url);
    // The private folder "tavocut-ig" in the user's cache folder.
    static std::filesystem::path defaultFolder();

    // Asks through `client`, which must outlive the catalogue.
    explicit AudioCatalogue(GraphClient& client) : client_(client) {}

    // A track that cannot be read (no id, a number out of range) is left out and counted, so one
    // bad entry costs only itself.
    struct List {
        std::vector<IGAudio> tracks;
        std::size_t leftOut = 0;
    };
    List search(const std::optional<std::string>& query, const std::string& kind);
    List trending(const std::string& kind);
    IGAudio detail(const std::string& audioID);
    // Downloads the track to `destination` (a folder, when it ends in "/" or is one, gets
    // "<id>.<ext>" inside it; anything else is the file itself) or, without one, to the default
    // folder. Returns the written file.
    std::filesystem::path download(const IGAudio& audio, const std::optional<std::filesystem::path>& destination);
    std::filesystem::path download(const std::string& audioID, const std::optional<std::filesystem::path>& destination);

private:
    GraphClient& client_;
};

}  // namespace tavo
