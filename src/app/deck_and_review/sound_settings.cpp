/*
 * Finds a sound settings program by walking a fixed table from the top: the first row that suits
 * the desktop and whose program is on the search path wins. The result feeds the other two steps,
 * as hint() words the menu line by whether there was one and open() starts it.
 */
#include "app/deck_and_review/sound_settings.h"

#include <cstdlib>

#include "platform/log/log.h"
#include "platform/process/process.h"

namespace tavo::app::SoundSettings {

const std::vector<Known>& known() {
    static const std::vector<Known> list{
        // The desktops' own settings, on their page for sound.
        {"GNOME", "gnome-control-center", {"sound"}},
        {"Unity", "gnome-control-center", {"sound"}},
        {"KDE", "systemsettings", {"kcm_pulseaudio"}},
        {"KDE", "systemsettings5", {"kcm_pulseaudio"}},
        {"X-Cinnamon", "cinnamon-settings", {"sound"}},
        {"MATE", "mate-volume-control", {}},
        // The volume controls that run on any desktop; pavucontrol's fourth tab lists the inputs.
        {"", "pavucontrol", {"--tab=4"}},
        {"", "pavucontrol-qt", {}},
        {"", "pwvucontrol", {}},
    };
    return list;
}

namespace {
// Compares whole entries, so "GNOME" is found in "ubuntu:GNOME" but not in "GNOME-Classic".
bool onDesktop(const std::string& desktops, const std::string& name) {
    std::size_t start = 0;
    while (start <= desktops.size()) {
        // The last entry has no colon, so npos is cut to the length. For "ubuntu:GNOME" the
        // entries start at 0 and 7; then start becomes 13, past the length of 12, and the loop
        // ends before compare() could throw.
        const std::size_t end = std::min(desktops.find(':', start), desktops.size());
        if (desktops.compare(start, end - start, name) == 0) return true;
        start = end + 1;
    }
    return false;
}
}  // namespace

std::optional<Tool> find(const std::string& desktop, const std::string& searchPath) {
    for (const Known& k : known()) {
        if (!k.desktop.empty() && !onDesktop(desktop, k.desktop)) continue;
        const std::string path = process::findExecutable(k.program, searchPath);
        if (!path.empty()) return Tool{path, k.arguments};
    }
    return std::nullopt;
}

std::optional<Tool> find() {
    // getenv() gives null for an unset variable, and a std::string must not be built from null.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const char* path = std::getenv("PATH");
    return find(desktop ? desktop : "", path ? path : "");
}

Hint hint(bool toolFound) {
    if (toolFound)
        return {"Sound Settings\xE2\x80\xA6", true,
                "Choose the microphone and its level in the system's sound settings"};
    return {"For microphone settings, install pavucontrol", false,
            "No sound settings program was found. Install pavucontrol (PulseAudio Volume Control) to choose the "
            "microphone and its level."};
}

bool open(const Tool& tool) {
    try {
        process::startDetached(tool.executable, tool.arguments);
        return true;
    } catch (const process::Error& e) {
        Log::line("Tavo", e.what());
        return false;
    }
}

}  // namespace tavo::app::SoundSettings
