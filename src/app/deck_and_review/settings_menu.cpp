/*
 * Describes the settings menu as plain data first and makes Qt objects from it second. entries()
 * reads a snapshot of the preferences and devices and gives each row its texts, state and a
 * function to run; build() turns the rows into actions and submenus, and refresh() refills the
 * pickers of a menu that already exists. A chosen row's function is applied to the preferences the
 * studio holds at that moment, not to the snapshot.
 */
#include "app/deck_and_review/settings_menu.h"

#include <QAction>
#include <QKeySequence>

#include "app/deck_and_review/sound_settings.h"
#include "app/overlays/overlay_panel.h"
#include "app/theme/menu_look.h"

namespace tavo::app::SettingsMenu {

namespace {
// The fields are filled by position, so this line has to follow the member order of Entry.
Entry divider() { return Entry{Entry::Kind::divider, "", true, false, "", "", {}, {}, {}}; }
Entry command(std::string title, std::function<void()> run) {
    Entry e;
    e.title = std::move(title);
    e.command = std::move(run);
    return e;
}
Entry toggle(std::string title, bool on, std::function<void(Prefs&)> apply) {
    Entry e;
    e.kind = Entry::Kind::toggle;
    e.title = std::move(title);
    e.checked = on;
    e.apply = std::move(apply);
    return e;
}
// Makes one choice per name and value and checks those equal to `current`; when none is equal,
// nothing is checked. Each choice keeps its own copy of `write` and of its value, so the entry can
// outlive the arguments.
template <class T>
Entry picker(std::string title, const std::vector<std::pair<std::string, T>>& values, T current,
             std::function<void(Prefs&, T)> write) {
    Entry e;
    e.kind = Entry::Kind::picker;
    e.title = std::move(title);
    for (const auto& [name, value] : values)
        e.choices.push_back({name, value == current, [write, value = value](Prefs& p) { write(p, value); }, {}});
    return e;
}
}  // namespace

std::vector<Entry> entries(const Input& in, const Commands& c) {
    const Prefs& p = in.prefs;
    std::vector<Entry> out;
    if (in.updateVersion) out.push_back(command("Update to Tavo " + *in.updateVersion + "\xE2\x80\xA6", c.openUpdate));
    auto style = picker<FrameStyle>("Style", {{"Edge to edge", FrameStyle::bleed}, {"Floating", FrameStyle::floating}},
                                    p.style, [](Prefs& q, FrameStyle v) { q.style = v; });
    // The row stays in the list when the layout rules it out, only disabled, so the menu keeps its
    // order.
    style.enabled = p.layout != Layout::me;
    out.push_back(style);
    out.push_back(picker<Platform>("Safe Zones",
                                   {{"Instagram Reels", Platform::reels},
                                    {"TikTok", Platform::tiktok},
                                    {"YouTube Shorts", Platform::shorts},
                                    {"None", Platform::none}},
                                   p.platform, [](Prefs& q, Platform v) { q.platform = v; }));
    out.push_back(divider());
    std::vector<std::pair<std::string, std::string>> cams, mics{{"System Default", ""}};
    for (const auto& d : in.cameras) cams.emplace_back(d.name, d.id);
    for (const auto& d : in.mics) mics.emplace_back(d.name, d.id);
    // Until a camera has been chosen, the mark goes to the active one. A saved camera that is not
    // among the connected ones leaves the list without a mark.
    out.push_back(picker<std::string>("Camera", cams, p.cameraID.value_or(in.activeCamera),
                                      [](Prefs& q, std::string v) { q.cameraID = v; }));
    // An empty id resets the saved microphone instead of being stored, so having no choice takes a
    // single form in the preferences.
    out.push_back(picker<std::string>("Microphone", mics, p.micID.value_or(""), [](Prefs& q, std::string v) {
        if (v.empty())
            q.micID.reset();
        else
            q.micID = v;
    }));
    // Which microphone the system hands us and how loud it is set are the sound settings' to
    // choose; without a program for them, the line says what to install.
    {
        const SoundSettings::Hint h = SoundSettings::hint(in.soundSettings);
        // With no program found the row gets an empty function, which build() leaves unconnected.
        auto sound = command(h.title, in.soundSettings ? c.openSoundSettings : std::function<void()>());
        sound.enabled = h.enabled;
        sound.help = h.help;
        out.push_back(sound);
    }
    // The system's camera effects panel has no counterpart here, so its item is left out.
    out.push_back(
        picker<int>("Frame Rate", {{"60 fps", 60}, {"30 fps", 30}}, p.fps, [](Prefs& q, int v) { q.fps = v; }));
    out.push_back(divider());
    // Toggles flip the value found at the click rather than storing the opposite of `checked`, so
    // they stay right if the preference changed after the list was built.
    out.push_back(toggle("Zoom In on Clicks", p.clickZoom, [](Prefs& q) { q.clickZoom = !q.clickZoom; }));
    out.push_back(toggle("Record System Audio", p.systemAudio, [](Prefs& q) { q.systemAudio = !q.systemAudio; }));
    out.push_back(toggle("Mirror Camera", p.mirror, [](Prefs& q) { q.mirror = !q.mirror; }));
    if (in.reelsAvailable) {
        // An unset preference counts as on. The flip has to use the same default: unset reads as
        // true, so the first click stores false.
        const bool reels = p.reels.value_or(true);
        out.push_back(
            toggle("Make a Reel After Each Take", reels, [](Prefs& q) { q.reels = !q.reels.value_or(true); }));
        auto face = picker<FaceLook>(
            "Face in Reels", {{"Off", FaceLook::off}, {"Natural", FaceLook::natural}, {"Sculpted", FaceLook::sculpted}},
            p.face.value_or(FaceLook::off), [](Prefs& q, FaceLook v) { q.face = v; });
        // The face look only matters for reels, so its row is disabled, not removed, while they
        // are off.
        face.enabled = reels;
        out.push_back(face);
        if (in.claudeInstalled) {
            auto claude = toggle("Write Stories with Claude", p.claude.value_or(false),
                                 [](Prefs& q) { q.claude = !q.claude.value_or(false); });
            claude.help =
                "Sends the take's transcript to your Claude account for a sharper story. Off, this computer writes it "
                "on its own.";
            out.push_back(claude);
        }
    }
    out.push_back(divider());
    out.push_back(command("Teleprompter\xE2\x80\xA6", c.showScript));
    if (in.screens.size() >= 2) {
        Entry move;
        move.kind = Entry::Kind::submenu;
        move.title = "Move to Display";
        // A choice reports its position in `in.screens`, so moveTo has to count the screens in the
        // same order. The lambda holds a copy of the commands and tests moveTo at the click, since
        // the commands may be left at their empty defaults.
        for (std::size_t i = 0; i < in.screens.size(); ++i)
            move.choices.push_back({in.screens[i], false, {}, [c, i] {
                                        if (c.moveTo) c.moveTo(i);
                                    }});
        out.push_back(move);
    }
    out.push_back(command("Show Takes in Folder", c.showTakes));
    if (in.reelsAvailable) out.push_back(command("Show Reels in Folder", c.showReels));
    out.push_back(divider());
    auto close = command("Close Tavo", c.close);
    close.shortcut = "Ctrl+W";
    out.push_back(close);
    auto quit = command("Quit Tavo", c.quit);
    quit.shortcut = "Ctrl+Q";
    out.push_back(quit);
    return out;
}

namespace {
// Writes the studio's preferences with what a choice changes.
std::function<void(const std::function<void(Prefs&)>&)> writer(Studio& studio) {
    // The preferences are read when the choice is made, so changes to other fields since the menu
    // was built survive. The studio is held by reference and must outlive the menu.
    return [&studio](const std::function<void(Prefs&)>& apply) {
        Prefs p = studio.prefs();
        apply(p);
        studio.setPrefs(p);
    };
}

// Expects an empty submenu, as it only appends. The submenu and its actions are the two ends of
// the connections, so deleting either drops them.
void addChoices(QMenu& sub, const Entry& e, Studio& studio) {
    const auto write = writer(studio);
    for (const auto& c : e.choices) {
        QAction* a = sub.addAction(QString::fromStdString(c.title));
        if (e.kind == Entry::Kind::picker) {
            a->setCheckable(true);
            a->setChecked(c.checked);
            QObject::connect(a, &QAction::triggered, &sub, [write, apply = c.apply] { write(apply); });
        } else if (c.command) {
            QObject::connect(a, &QAction::triggered, &sub, [run = c.command] { run(); });
        }
    }
}
}  // namespace

QMenu* build(const std::vector<Entry>& list, Studio& studio, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // QMenu does not show its actions' tooltips by default, and the help texts are carried as
    // tooltips.
    menu->setToolTipsVisible(true);
    // The studio's dark look rather than the desktop's, on the menu and each submenu.
    const bool blends = OverlayPanel::translucencyBlends();
    MenuLook::apply(*menu, blends);
    const auto write = writer(studio);
    for (const auto& e : list) {
        const QString title = QString::fromStdString(e.title);
        switch (e.kind) {
        case Entry::Kind::divider:
            menu->addSeparator();
            break;
        case Entry::Kind::command: {
            QAction* a = menu->addAction(title);
            a->setEnabled(e.enabled);
            a->setToolTip(QString::fromStdString(e.help));
            if (!e.shortcut.empty()) a->setShortcut(QKeySequence(QString::fromStdString(e.shortcut)));
            if (e.command) QObject::connect(a, &QAction::triggered, menu, [run = e.command] { run(); });
            break;
        }
        case Entry::Kind::toggle: {
            QAction* a = menu->addAction(title);
            a->setCheckable(true);
            // setChecked() does not emit triggered, so giving the row its initial state writes no
            // preference.
            a->setChecked(e.checked);
            a->setEnabled(e.enabled);
            a->setToolTip(QString::fromStdString(e.help));
            QObject::connect(a, &QAction::triggered, menu, [write, apply = e.apply] { write(apply); });
            break;
        }
        case Entry::Kind::picker:
        case Entry::Kind::submenu: {
            QMenu* sub = menu->addMenu(title);
            MenuLook::apply(*sub, blends);
            sub->setEnabled(e.enabled);
            addChoices(*sub, e, studio);
            break;
        }
        }
    }
    return menu;
}

// Pickers are found by title, so titles must be unique and stay the same between the two lists.
// Commands, toggles and the display submenu are left as build() made them, and a picker missing
// from the menu is not added.
void refresh(QMenu& menu, const std::vector<Entry>& list, Studio& studio) {
    for (const auto& e : list) {
        if (e.kind != Entry::Kind::picker) continue;
        for (QAction* a : menu.actions()) {
            QMenu* sub = a->menu();
            if (!sub || a->text() != QString::fromStdString(e.title)) continue;
            // Clearing deletes the old actions along with their connections; without it the new
            // choices would be added below the old ones.
            sub->clear();
            sub->setEnabled(e.enabled);
            addChoices(*sub, e, studio);
        }
    }
}

}  // namespace tavo::app::SettingsMenu
