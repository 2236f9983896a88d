#include "app/takes/take_files.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

#include <QDateTime>
#include <QFile>
#include <QString>

#include "platform/folders/folders.h"
#include "platform/media/media.h"

namespace tavo::app::Takes {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordingSuffix = ".recording.mp4";

fs::path candidate(const fs::path& folder, const std::string& base, int n) {
    return folder / (n == 1 ? base + ".mp4" : base + " (" + std::to_string(n) + ").mp4");
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// A free take name for `base`: neither the take nor its recording file exists.
fs::path freeName(const fs::path& folder, const std::string& base, int& n) {
    for (;; ++n) {
        fs::path p = candidate(folder, base, n);
        if (!present(p) && !present(recordingPath(p))) return p;
    }
}

// The claims reserve() took, until their writers take them over.
struct Claims {
    std::mutex mutex;
    std::map<fs::path, files::FileLock> held;
};
Claims& claims() {
    static Claims c;
    return c;
}

}  // namespace

fs::path recordingPath(const fs::path& take) {
    fs::path p = take;
    p.replace_extension(kRecordingSuffix);
    return p;
}

fs::path folder() {
    // Qt's MoviesLocation agrees with this reading of user-dirs.dirs in the usual cases (no file,
    // "$HOME/…", an absolute path) but not in the odd ones: it keeps a relative XDG_VIDEOS_DIR as
    // it stands (takes would land wherever the app was started) and gives "//Videos" without HOME.
    fs::path f = folders::videosFolder() / "Tavo";
    std::error_code ec;
    fs::create_directories(f, ec);
    return f;
}

std::string baseName(std::chrono::system_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    return "Tavo " + local.toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")).toStdString();
}

fs::path reserve(const fs::path& folder, std::chrono::system_clock::time_point start) {
    const std::string base = baseName(start);
    for (int n = 1; n < 10000; ++n) {
        fs::path take = freeName(folder, base, n);
        // Created exclusively, so two takes never share a file even when they race.
        try {
            files::FileLock claim = files::FileLock::create(recordingPath(take));
            std::lock_guard lock(claims().mutex);
            claims().held.insert_or_assign(take, std::move(claim));
            return take;
        } catch (const files::FileError& e) {
            if (e.code() != EEXIST) throw TakesError("cannot create a take in " + folder.string() + ": " + e.what());
        }
    }
    throw TakesError("no free take name in " + folder.string());
}

std::optional<files::FileLock> handOver(const fs::path& take) {
    std::lock_guard lock(claims().mutex);
    auto it = claims().held.find(take);
    if (it == claims().held.end()) return std::nullopt;
    files::FileLock claim = std::move(it->second);
    claims().held.erase(it);
    return claim;
}

fs::path nextURL(std::chrono::system_clock::time_point start) { return reserve(folder(), start); }

std::vector<Recovered> recover(const fs::path& folder) {
    std::vector<Recovered> found;
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > kRecordingSuffix.size() && name.ends_with(kRecordingSuffix) && entry.is_regular_file(ec))
            leftovers.push_back(entry.path());
    }
    std::sort(leftovers.begin(), leftovers.end());
    for (const fs::path& rec : leftovers) {
        const std::string name = rec.filename().string();
        const std::string base = name.substr(0, name.size() - kRecordingSuffix.size());
        // Held while it is mended, so two launches never mend the same leftover at once either.
        const std::optional<files::FileLock> claim = files::FileLock::tryClaim(rec);
        if (!claim) continue;  // being recorded by a running Tavo, or already gone
        try {
            if (media::trimFragments(rec.string()).fragments == 0) {
                fs::remove(rec, ec);
                continue;
            }
        } catch (const media::MediaError&) {
            // No movie header: the take died before its first picture.
            if (fs::file_size(rec, ec) < 4096 && !ec) fs::remove(rec, ec);
            continue;
        }
        // The leftover's own take name, unless a take holds it already.
        fs::path take = folder / (base + ".mp4");
        for (int n = 2; present(take); ++n) take = folder / (base + " (" + std::to_string(n) + ").mp4");
        try {
            media::rewrap(rec.string(), take.string());
            fs::remove(rec, ec);
        } catch (const media::MediaError&) {
            fs::rename(rec, take, ec);  // no room for a copy: the cut file plays as it is
            if (ec) continue;
        }
        Recovered r{take, 0};
        try {
            media::MovieInfo info = media::probe(take.string(), true);
            r.length = info.video.empty() ? info.duration : info.video.front().duration;
        } catch (const media::MediaError&) {
        }
        found.push_back(r);
    }
    return found;
}

// The Trash folder is made first and checked: when it cannot be made, the move is refused here,
// because the library would then put the file in a "files" folder of the current directory and
// call that a success.
bool moveToTrash(const fs::path& file) {
    std::error_code ec;
    const fs::path dataHome = folders::dataHome();
    const fs::path trash = dataHome / "Trash";
    fs::create_directories(dataHome, ec);
    if (fs::create_directory(trash, ec)) fs::permissions(trash, fs::perms::owner_all, ec);
    if (!fs::is_directory(trash, ec)) return false;
    return QFile::moveToTrash(QFile::decodeName(file.c_str()));
}

}  // namespace tavo::app::Takes
