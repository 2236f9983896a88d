/*
 * Holds two fixed tables keyed by stored symbol name: one gives the icon key to draw, the other
 * the gradient colours of a callout's tile. Both are built on first use and not changed
 * afterwards. A callout's symbol is looked up in each table separately, so a new callout symbol
 * needs a row in both; with a row in the colours alone it would get a tile with no icon.
 */
#include "engine/model/symbol_names.h"

#include <map>

namespace tavo::symbol_names {

// Takes stored names only, matched exactly and with case. Some words are both a stored name and an
// icon key with different meanings: "camera.fill" gives "camera", but "camera" gives
// "camera-outline". Passing a result through again can therefore change the icon or, as with
// "sparkle", lose it.
std::string iconKey(const std::string& stored) {
    // Keep the stored names unique: a map takes one row for a repeated name and drops the other
    // without an error.
    static const std::map<std::string, std::string> table{
        {"tavo", "tavo"},
        {"magnifyingglass", "search"},
        {"battery.100percent", "battery-full"},
        {"wifi", "wireless"},
        {"folder.fill", "folder"},
        {"envelope.fill", "envelope"},
        {"music.note", "music-note"},
        {"camera.aperture", "aperture"},
        {"trash.fill", "trash"},
        {"iphone", "phone"},
        {"rectangle.portrait.fill", "portrait-frame"},
        {"rectangle.split.1x2.fill", "split-frame"},
        {"checkmark", "check"},
        {"cursorarrow.motionlines", "pointer-moving"},
        {"cursorarrow.slash", "pointer-off"},
        {"sparkles", "sparkle"},
        {"bolt.fill", "lightning"},
        {"eye.fill", "eye"},
        {"wand.and.stars", "magic-wand"},
        {"clock.fill", "clock"},
        {"camera.fill", "camera"},
        {"mic.fill", "microphone"},
        {"text.bubble.fill", "text-bubble"},
        {"play.rectangle.fill", "video-player"},
        {"hammer.fill", "hammer"},
        {"chart.line.uptrend.xyaxis", "rising-chart"},
        {"lock.fill", "lock"},
        {"heart.fill", "heart"},
        {"star.fill", "star"},
        {"laptopcomputer", "laptop"},
        {"xmark", "cross"},
        {"arrow.up.and.down.and.arrow.left.and.right", "move-arrows"},
        {"arrow.up.left.and.arrow.down.right", "resize-arrows"},
        {"chevron.up", "chevron-up"},
        {"chevron.down", "chevron-down"},
        {"minus", "minus"},
        {"plus", "plus"},
        {"play.fill", "play"},
        {"pause.fill", "pause"},
        {"stop.fill", "stop"},
        {"arrow.counterclockwise", "restart"},
        {"mic.slash.fill", "microphone-off"},
        {"camera", "camera-outline"},
        {"heart", "heart-outline"},
        {"bubble.right", "speech-bubble"},
        {"ellipsis.bubble.fill", "typing-bubble"},
        {"paperplane", "paper-plane"},
        {"ellipsis", "ellipsis"},
        {"bookmark.fill", "bookmark"},
        {"arrowshape.turn.up.right.fill", "share-arrow"},
        {"hand.thumbsup.fill", "thumbs-up"},
        {"hand.thumbsdown.fill", "thumbs-down"},
        {"arrow.triangle.2.circlepath", "remix"},
        {"rectangle.dashed.badge.record", "record-region"},
        {"video", "video-camera"},
        {"video.slash", "video-camera-off"},
        {"viewfinder", "viewfinder"},
        {"square.and.arrow.up", "share"},
        {"doc.on.doc", "copy"},
        {"folder", "folder-outline"},
        {"flag.fill", "flag"},
        {"xmark.circle.fill", "clear"},
        {"record.circle", "record"},
        {"wand.and.sparkles", "magic-wand-sparkles"},
    };
    // find() leaves the table as it is and lets a missing name be told apart; operator[] would
    // need a table that can be changed, as it adds missing names.
    const auto it = table.find(stored);
    return it == table.end() ? std::string() : it->second;
}

const CalloutColours& callouts() {
    // The top colour comes first in each pair: "checkmark" runs from 0x9be07a down to the darker
    // 0x2e9a2a. Walking the map goes by name, not in the order written here, so "bolt.fill" comes
    // before "iphone".
    static const CalloutColours table{
        {"iphone", {0x9fd8ff, 0x2b7fd6}},
        {"rectangle.portrait.fill", {0xff8fb1, 0xd21f5a}},
        {"rectangle.split.1x2.fill", {0x9fd8ff, 0x2b7fd6}},
        {"checkmark", {0x9be07a, 0x2e9a2a}},
        {"cursorarrow.motionlines", {0xffd36b, 0xf07a12}},
        {"sparkles", {0xc9a6ff, 0x7a3fe0}},
        {"bolt.fill", {0xffd36b, 0xf07a12}},
        {"eye.fill", {0x7cc2ff, 0x1560c9}},
        {"wand.and.stars", {0xc9a6ff, 0x7a3fe0}},
        {"clock.fill", {0xd9dde3, 0x7d8590}},
        {"camera.fill", {0x4a4a50, 0x08080a}},
        {"mic.fill", {0xff8fb1, 0xd21f5a}},
        {"text.bubble.fill", {0x9be07a, 0x2e9a2a}},
        {"play.rectangle.fill", {0xff8fb1, 0xd21f5a}},
        {"hammer.fill", {0xd9dde3, 0x7d8590}},
        {"chart.line.uptrend.xyaxis", {0x9be07a, 0x2e9a2a}},
        {"lock.fill", {0x6f7680, 0x2b3038}},
        {"heart.fill", {0xff8fb1, 0xd21f5a}},
        {"star.fill", {0xffd36b, 0xf07a12}},
        {"laptopcomputer", {0xd9dde3, 0x7d8590}},
    };
    return table;
}

}  // namespace tavo::symbol_names
