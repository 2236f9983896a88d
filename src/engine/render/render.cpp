#include "engine/render/render.h"

#include <cmath>
#include <future>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/render/audio.h"
#include "engine/render/composed_writer.h"
#include "engine/render/cover.h"
#include "engine/render/edit_check.h"
#include "engine/render/frame_prep.h"
#include "engine/render/look.h"
#include "engine/render/movie_writing.h"
#include "engine/render/render_failure.h"
#include "engine/render/sync_card.h"
#include "engine/render/timeline.h"
#include "engine/render/voice.h"
#include "platform/files/file_checks.h"
#include "platform/media/media.h"
#include "platform/memory/heap.h"
#include "platform/text/format.h"

namespace tavo::Renderer {

Output outputs(const std::filesystem::path& folder, const std::string& name) {
    // The name must stay one file name inside the folder: a "/" or a "." / ".." would write the
    // reel's files somewhere the caller did not choose.
    if (!files::isPlainFileName(name)) {
        throw Failure("the reel name \"" + name +
                      "\" must be a plain file name, without \"/\", inside the output folder");
    }
    // Refused here, before any work, rather than when the last of the reel's files is written.
    constexpr std::string_view kLongestEnding = ".preview-with-song.mp4";
    constexpr std::size_t kLongestName = files::kLongestOutputName - kLongestEnding.size();
    if (name.size() > kLongestName)
        throw Failure(text::format("the reel name is %zu bytes long; at most %zu fit in the names of its files",
                                   name.size(), kLongestName));
    Output out;
    out.clean = folder / (name + ".mp4");
    out.preview = folder / (name + std::string(kLongestEnding));
    out.cover = folder / (name + ".cover.jpg");
    out.syncCard = folder / (name + ".sync.txt");
    return out;
}

media::MovieInfo check(const Edit& edit, const std::filesystem::path& take,
                       const std::optional<std::filesystem::path>& song) {
    media::MovieInfo info = media::probe(take.string(), true);
    if (info.video.empty()) throw Failure(take.filename().string() + " has no video");
    checkEdit(edit, info.duration);
    // A song without sound, or one the edit would start past its end, is found before anything
    // is written, not after the clean movie.
    if (song) {
        const media::MovieInfo music = media::probe(song->string());
        if (music.audio.empty()) throw Failure(song->filename().string() + " has no audio");
        if (edit.songStart < 0 || !(edit.songStart < music.duration))
            throw Failure(text::format("the edit's songStart %.10g s lies outside %s, which lasts %.2f s",
                                       edit.songStart, song->filename().string().c_str(), music.duration));
    }
    return info;
}

Output render(const Edit& edit, const std::filesystem::path& take, const std::optional<std::filesystem::path>& song,
              float songVolume, const std::optional<std::string>& songInfo, const std::filesystem::path& folder,
              const std::string& name, const Progress& progress) {
    auto report = [&](const char* stage, double fraction) {
        if (progress) progress(stage, fraction);
    };
    Output out = outputs(folder, name);
    // Whatever makes the render impossible is found before the folder or any file is made.
    const media::MovieInfo info = check(edit, take, song);
    std::filesystem::create_directories(folder);

    Timeline timeline(edit, info.duration, info.video.front().minFrameDuration);
    report("prepare", 0);
    // The voice is read and mastered beside the frame preparation, which leaves a core idle while
    // the face models load and between its passes. It reads only the voice clips, which the
    // preparation does not change.
    std::future<Audio::Mastered> voice = std::async(std::launch::async, [clips = timeline, path = take.string()] {
        return Audio::master(Voice::read(clips, path, 1));
    });
    Prep::Prepared prepared;
    Cover::Choice cover;
    {
        // The crew's decoders each hold a run of full-size pictures: they are let go before the
        // picture is drawn. The cover is chosen now, its candidates looked at in the
        // preparation's last pass while the take is open and the face models are loaded, instead
        // of reading the take and loading them again after the drawing.
        const auto crew = Prep::standardCrew(take);
        const std::vector<Prep::Eyes*> eyes = Prep::pointers(crew);
        std::optional<Cover::Search> search;
        prepared = Prep::prepare(timeline, eyes,
                                 {[&](const Timeline& moved) { return search.emplace(moved, edit).times(); },
                                  [&](std::size_t i, Prep::Eyes& mine) { search->measure(i, mine); }});
        cover = Cover::pick(timeline, search->best(), *eyes.front());
    }
    report("prepare", 1);
    // The look draws on the processor alone: there is no graphics device to be missing.
    const Look look(edit, timeline, std::move(prepared.faces), std::move(prepared.cutouts));
    // The cover's take frame is a full-size picture: drawn and compressed now, it is not held
    // through the drawing of the reel.
    Cover::draw(look, cover);

    // The unmastered voice is let go before the pictures are drawn: it grows with the reel. The
    // mastered voice is a mono voice made stereo, held through the drawing as its one channel.
    Audio::Mastered master = voice.get();
    std::optional<std::vector<float>> mono = Audio::sameChannels(master.pcm);
    if (mono) std::vector<float>().swap(master.pcm);
    // The face models, the crew's pictures and the unmastered voice were freed by threads with
    // heaps of their own: what those heaps hold free (the landmark model's 65 MB when a later
    // block sits above it) would otherwise stay with the process all through the drawing.
    memory::releaseFree();

    report("picture", 0);
    Writer::write(take.string(), look, mono ? *mono : master.pcm, out.clean.string(), {0, nullptr, mono.has_value()});
    report("picture", 1);

    if (song) {
        report("preview", 0);
        if (mono) master.pcm = Audio::doubled(*std::exchange(mono, std::nullopt));
        const std::vector<float> mix =
            Audio::preview(master.pcm, song->string(), edit.songStart, songVolume, timeline.duration);
        Writer::remux(out.clean.string(), mix, out.preview->string());
        report("preview", 1);
    } else {
        // A preview of an earlier run with a song would sit beside a reel it no longer matches.
        std::error_code e;
        if (!std::filesystem::remove(*out.preview, e) && e && std::filesystem::exists(*out.preview)) {
            throw Failure("cannot remove the older preview " + out.preview->string() + " (" + e.message() + ")");
        }
        out.preview.reset();
    }

    report("cover", 0);
    Cover::make(look, cover, out.cover);
    report("cover", 1);
    SyncCard::write(edit, timeline, song, songInfo, songVolume, master.lufs, out.syncCard);
    return out;
}

}  // namespace tavo::Renderer
