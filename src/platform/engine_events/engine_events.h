// What the app and the engine agree on: the events `tavocut promo --jsonl` writes on standard
// output, one JSON object a line, which the app reads to follow a run; the files a run leaves
// beside its film; where the engine looks for the story writer, which the app looks at before it
// offers Claude's stories; and the values of the options the app runs the engine with. Both sides
// take these from here only. A member is only ever added (a reader leaves alone what it does not
// know), never renamed or taken away, so either side reads the other's lines across versions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavo::engine_events {

// The events of a run, each named by its member `event`, in the order they come.
namespace Event {
inline constexpr const char* stage = "stage";        // a stage begins: `stage`
inline constexpr const char* story = "story";        // the story is chosen: `brain`, `brand`, `caption`, `flags`,
                                                     // `headline`, `look`, `title`
inline constexpr const char* progress = "progress";  // the render's `value`, 0 to 1
inline constexpr const char* done = "done";          // the film is written: `caption`, `cover`, `duration`
                                                     // (seconds, as text), `video`
inline constexpr const char* error = "error";        // the run failed: `message` and `reason`; nothing follows
}  // namespace Event

// The members of the events.
namespace Field {
inline constexpr const char* event = "event";
inline constexpr const char* stage = "stage";
inline constexpr const char* brain = "brain";  // which writer chose the story (Writer)
inline constexpr const char* brand = "brand";
inline constexpr const char* caption = "caption";    // the post's caption: text, an empty line, hashtags
inline constexpr const char* flags = "flags";        // the writer's doubts about the take, texts
inline constexpr const char* headline = "headline";  // the title card's lines
inline constexpr const char* look = "look";
inline constexpr const char* title = "title";
inline constexpr const char* value = "value";
inline constexpr const char* cover = "cover";
inline constexpr const char* duration = "duration";
inline constexpr const char* video = "video";
inline constexpr const char* message = "message";  // the engine's own sentence, to show as it is
inline constexpr const char* reason = "reason";    // what a reader decides on, never the message
}  // namespace Field

// The values of `stage`.
namespace Stage {
inline constexpr const char* listening = "listening";
inline constexpr const char* story = "story";
inline constexpr const char* rendering = "rendering";
}  // namespace Stage

// The values of `brain`.
namespace Writer {
inline constexpr const char* claude = "claude";
inline constexpr const char* onDevice = "on-device";
inline constexpr const char* storyFile = "story file";
}  // namespace Writer

// The values of `tavocut promo`'s options that the app passes: who writes the story (`--brain`)…
namespace Brain {
inline constexpr const char* claude = "claude";
inline constexpr const char* device = "device";
inline constexpr const char* automatic = "auto";  // Claude where it is installed; the engine's own rules elsewhere
}  // namespace Brain

// …and the finish of the face in the camera region (`--face`), in any case.
namespace Face {
inline constexpr const char* natural = "natural";
inline constexpr const char* sculpted = "sculpted";
}  // namespace Face

// The values of an error's `reason`. A reader takes a reason it does not know as `other`.
namespace Reason {
inline constexpr const char* noSpeech = "no-speech";  // the take has no line to tell a story with
inline constexpr const char* other = "other";
}  // namespace Reason

// Beside the film FOLDER/NAME.mp4: its cover FOLDER/NAME.cover.jpg, its caption
// FOLDER/NAME.caption.txt and the hidden folder FOLDER/.NAME with the story's documents.
inline std::filesystem::path coverFile(const std::filesystem::path& film) {
    return film.parent_path() / (film.stem().string() + ".cover.jpg");
}
inline std::filesystem::path captionFile(const std::filesystem::path& film) {
    return film.parent_path() / (film.stem().string() + ".caption.txt");
}
inline std::filesystem::path documentsFolder(const std::filesystem::path& film) {
    return film.parent_path() / ("." + film.stem().string());
}

// Where the engine looks for the story writer's program `claude`, the first one there being the
// one it runs: the user's own programs, then the system's.
inline std::vector<std::filesystem::path> storyWriterPlaces(const std::filesystem::path& home) {
    return {home / ".local/bin/claude", "/usr/local/bin/claude", "/usr/bin/claude"};
}

}  // namespace tavo::engine_events
