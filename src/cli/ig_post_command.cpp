// `tavocut ig post`: a finished movie to Instagram as a Reel, or, without --yes, a dry run that
// shows the report and the requests publishing would send.
#include "cli/ig_command.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "cli/args.h"
#include "cli/option_table.h"
#include "engine/ig/audio_catalogue.h"
#include "engine/ig/preflight.h"
#include "engine/ig/reel_publisher.h"
#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "engine/model/plan.h"
#include "platform/http/https_client.h"
#include "platform/media/media.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::IGCommand {

namespace {

constexpr const char* kPostUsage = "usage: tavocut ig post <video> [--audio id] [--caption text] \u2026 [--yes]";

const OptionTable kOptions{"ig post",
                           "VIDEO",
                           {{"caption", OptionSpec::Kind::text, "TEXT", ""},
                            {"plan", OptionSpec::Kind::path, "PLAN.json", ""},
                            {"edit", OptionSpec::Kind::path, "EDIT.json", ""},
                            {"audio", OptionSpec::Kind::text, "ID", ""},
                            {"music-volume", OptionSpec::Kind::number, "0-100", "30"},
                            {"voice-volume", OptionSpec::Kind::number, "0-100", "100"},
                            {"trial", OptionSpec::Kind::flag, "", ""},
                            {"cover-offset", OptionSpec::Kind::number, "MS", ""},
                            {"no-feed", OptionSpec::Kind::flag, "", ""},
                            {"yes", OptionSpec::Kind::flag, "", ""}}};

// An option's number truncated toward zero; absent when it is not given or not a number. A
// number that no 64-bit integer holds is refused rather than guessed at.
std::optional<std::int64_t> whole(const Args& args, const std::string& name) {
    const auto value = args.number(name);
    if (!value) return std::nullopt;
    // parseDouble accepts "inf" and "nan", and converting those or a value beyond the 64-bit range
    // would be undefined. The bound lies just under 2^63, about 9.22e18.
    if (!std::isfinite(*value) || std::fabs(*value) >= 9.2e18)
        throw CLIError("--" + name + " " + *args.text(name) + " is out of range");
    // 30.9 gives 30 and -0.5 gives 0.
    return static_cast<std::int64_t>(std::trunc(*value));
}

// The caption with the plan's hashtags that it does not hold yet. Tags are compared whole: a
// caption holding #cats does not hold #cat.
std::string withHashtags(std::string caption, const std::vector<std::string>& hashtags) {
    const std::string before = caption;
    const auto holds = [&](const std::string& tag) {
        // Every occurrence is tried, because an early one may be part of a longer tag. In "#cats
        // #cat" the match at 0 is followed by "s" and fails; the one at 6 ends the text and
        // counts.
        for (std::size_t at = before.find(tag); at != std::string::npos; at = before.find(tag, at + 1)) {
            const std::size_t end = at + tag.size();
            const bool startsWord = at == 0 || before[at - 1] != '#';
            // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as part of the
            // word, so a caption with "#café" does not hold "#caf".
            const bool endsWord =
                end == before.size() || !(std::isalnum(static_cast<unsigned char>(before[end])) || before[end] == '_' ||
                                          static_cast<unsigned char>(before[end]) >= 0x80);
            if (startsWord && endsWord) return true;
        }
        return false;
    };
    std::string kept;
    for (const std::string& raw : hashtags) {
        const std::string tag = raw.starts_with('#') ? raw : "#" + raw;
        // An empty hashtag turns into a lone "#", which is dropped.
        if (tag == "#" || holds(tag)) continue;
        kept += (kept.empty() ? "" : " ") + tag;
    }
    if (kept.empty()) return caption;
    // New tags follow the caption after a blank line, or stand alone when there is no caption.
    // With nothing to add, the caption was returned as it came.
    return caption + (caption.empty() ? "" : "\n\n") + kept;
}

// Makes the report's one-line preview: the first line that isn't empty, cut to 60 characters as a
// reader counts them, with the length of the whole caption. "Hi\nthere" gives "Hi…" and 8
// characters.
std::string captionLine(const std::string& caption) {
    if (caption.empty()) return "none";
    std::string first;
    for (std::size_t start = 0; start <= caption.size();) {
        // Without a further line feed, find gives npos, and the minimum turns that into the end of
        // the text.
        const std::size_t end = std::min(caption.find('\n', start), caption.size());
        if (end > start) {
            first = caption.substr(start, end - start);
            break;
        }
        // Steps over the line feed of an empty line. At the end of the text it goes past the size,
        // which ends the loop, so a caption of line feeds only leaves an empty preview.
        start = end + 1;
    }
    const std::vector<std::string> characters = text::graphemes(first);
    std::string shown;
    for (std::size_t i = 0; i < characters.size() && i < 60; ++i) shown += characters[i];
    // Any line feed marks the preview as cut, even when the first line fits whole.
    const bool cut = characters.size() > 60 || caption.find('\n') != std::string::npos;
    return "\"" + shown + (cut ? "\u2026" : "") + "\", " + std::to_string(text::graphemeCount(caption)) + " characters";
}

}  // namespace

// Gathers everything first, prints one report, and only then decides. Until the publish call at
// the end, the platform is only asked for information, and a run without --yes returns before that
// call. Problems met during the lookups are kept rather than thrown, so the report is still
// printed in full.
void post(const Args& args) {
    kOptions.warn(args);
    // 1. The movie: an https address the platform fetches, or a file.
    if (args.positional.size() < 2) throw CLIError(kPostUsage);
    const std::string argument = args.positional[1];
    const bool hosted = argument.starts_with("https://");
    if (hosted && !http::isAbsoluteURL(argument)) throw CLIError("not a usable web address: " + argument);
    // A web address is kept as typed; args.url would turn it into a path under the current folder.
    const std::string video = hosted ? argument : args.url(1).string();

    // 2-3. The caption, with the plan's tags.
    std::string caption = args.text("caption").value_or("");
    if (const auto planFile = args.flagURL("plan")) {
        const Plan plan = json::read<Plan>(*planFile);
        // A caption given on the command line wins over the plan's, but the plan's hashtags are
        // added to either one.
        if (caption.empty()) caption = plan.caption;
        caption = withHashtags(caption, plan.hashtags);
    }

    // 4. Music at 30 under a voice, at full volume for a movie without any sound of its own.
    std::int64_t musicDefault = 30;
    // A hosted movie is not probed, so its default stays at 30.
    if (!hosted) {
        try {
            if (media::probe(video).audio.empty()) musicDefault = 100;
        } catch (const std::exception&) {
            // A file that can't be probed is treated like one without sound. The default matters
            // only when --music-volume is absent.
            musicDefault = 100;
        }
    }

    // 5. The reel.
    IGReel reel;
    reel.video = video;
    // An empty --audio means no song, so the lookups and the song start check below are skipped.
    if (auto audio = args.text("audio"); audio && !audio->empty()) reel.audioID = *audio;
    reel.caption = caption;
    reel.musicVolume = whole(args, "music-volume").value_or(musicDefault);
    reel.voiceVolume = whole(args, "voice-volume").value_or(100);
    reel.trial = args.has("trial");
    reel.coverOffsetMs = whole(args, "cover-offset");
    reel.shareToFeed = !args.has("no-feed");
    const bool yes = args.has("yes");

    // 6-7. Checks, and the song start Instagram cannot honour.
    std::vector<IGCheck> checks = Preflight::check(reel);
    // The edit's song start matters only when Instagram is to add a song.
    if (reel.audioID) {
        if (const auto editFile = args.flagURL("edit")) {
            try {
                const Edit edit = json::read<Edit>(*editFile);
                // Starts up to 0.05 s count as the beginning of the song and give no warning.
                if (edit.songStart > 0.05)
                    checks.emplace_back(IGCheck::Level::warning,
                                        text::format("edit.json starts the song at %.2f s; Instagram's API has no song "
                                                     "offset, so the cuts would miss the beat",
                                                     edit.songStart));
            } catch (const std::exception&) {
                // An unreadable edit only means there is nothing to warn about.
            }
        }
    }

    // 8-9. The client and its read-only lookups.
    const IGSession settings = session();
    std::optional<GraphClient> client;
    try {
        client.emplace(std::nullopt, GraphClient::graphVersion(), settings);
    } catch (const std::exception&) {
        // With no client the lookups are skipped and a dry run still prints its report and
        // requests; a run with --yes stops further down.
        client.reset();
    }
    std::optional<IGAccount> account;
    std::optional<IGAudio> audio;
    std::optional<IGPublishingLimit> quota;
    std::optional<std::string> problem;
    if (client) {
        try {
            account = client->currentAccount();
            if (reel.audioID) audio = AudioCatalogue(*client).detail(*reel.audioID);
            // The quota has its own handler because it is only shown in the report: losing it must
            // not set problem, which would stop the posting.
            try {
                quota = client->publishingLimit();
            } catch (const std::exception&) {
                quota.reset();
            }
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }

    // 10. The report.
    print(std::string("Tavo Cut \u2192 Instagram") + (yes ? "" : ", dry run: nothing is sent"));
    // A local file shows by its name alone, a hosted one by its full address.
    print("  reel     " + (hosted ? video : std::filesystem::path(video).filename().string()));
    if (!reel.audioID) {
        print("  song     none: the reel keeps only its own sound");
    } else {
        // The bare id stands in when the track's details could not be fetched.
        std::string name = "ig:" + *reel.audioID;
        if (audio) {
            name = "\"" + shown(audio->title) + "\"";
            // The artist comes first; the uploader's username is used only when there is none.
            if (const auto who = audio->artist ? audio->artist : audio->username) name += " \u00b7 " + shown(*who);
        }
        print("  song     " + name + ", music " + std::to_string(reel.musicVolume) + ", voice " +
              std::to_string(reel.voiceVolume) + ": Instagram adds it at publish");
    }
    print("  caption  " + captionLine(reel.caption));
    std::string as;
    if (account) {
        as = "@" + shown(account->username.value_or("?")) + " (" + shown(account->id) + ")";
        if (quota)
            as +=
                ", " + std::to_string(quota->used) + " of " + std::to_string(quota->total) + " API posts used in 24 h";
    } else if (problem) {
        as = shown(*problem);
    } else {
        as = "no token yet: see docs/INSTAGRAM_SETUP.md, then `tavocut ig login`";
    }
    print("  as       " + as);
    std::string notes = reel.shareToFeed ? "Feed and Reels" : "Reels tab only";
    if (reel.trial) notes += ", trial reel, graduated by hand in the app";
    if (reel.coverOffsetMs) notes += ", cover frame at " + std::to_string(*reel.coverOffsetMs) + " ms";
    print("  options  " + notes);
    print("\nchecks");
    bool errors = false;
    for (const IGCheck& check : checks) {
        print("  " + check.description());
        // Only errors block posting; warnings are printed and passed over.
        errors = errors || check.level == IGCheck::Level::error;
    }

    // 11-12. The verdict, with the requests of a dry run.
    if (errors && yes) throw CLIError("not posting: fix the \u2717 items first");
    if (!yes) {
        print("\nrequests (the token shows as $TAVO_IG_TOKEN; ids in braces come from the previous step)");
        // Works without an account or a client: the id is then left absent and the configured
        // Graph version is used.
        const auto requests = ReelPublisher::dryRun(reel, account ? std::optional(account->id) : std::nullopt,
                                                    client ? client->version() : GraphClient::graphVersion());
        for (std::size_t i = 0; i < requests.size(); ++i)
            print("\n# " + std::to_string(i + 1) + ". " + requests[i].step + "\n" + requests[i].curl());
        // A dry run with failed checks says so but returns normally, so the command still exits
        // with 0.
        if (errors)
            print("\nFix the \u2717 items before posting.");
        else
            print(std::string("\nLooks ready. Add --yes to publish") + (reel.trial ? " the trial reel" : "") + ".");
        return;
    }
    if (!client) throw IGError::noToken();
    // Also stops a run whose account was found but whose song lookup failed, so nothing is
    // published with a song that could not be confirmed.
    if (problem) throw CLIError(*problem);

    // 13. Publishing.
    print("");
    // Progress lines carry the ids the platform hands out.
    const IGPost posted =
        ReelPublisher(*client).publish(reel, [](const std::string& line) { print("  " + shown(line)); });
    // Without a permalink, the media id is printed so that the post can still be identified.
    print("\nPosted: " + shown(posted.permalink ? *posted.permalink : "media " + posted.id));
}

}  // namespace tavo::IGCommand
