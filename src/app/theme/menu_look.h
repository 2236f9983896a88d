// The studio's menus in its dark look, whatever the desktop's own style: the glass of the cards
// (near-black, a thin light rim, rounded corners), the interface face in white, check marks and
// submenu chevrons drawn like the deck's symbols, a soft white highlight under the pointer,
// greyed items in the faint text tone, and titled sections (QMenu::addSection) as small
// semibold titles in the secondary tone, under a divider when items come before them.
#pragma once

#include <QMenu>

namespace tavo::app::MenuLook {

constexpr double radius = 10;      // of the menu's corners
constexpr int margin = 5;          // between the rim and the items
constexpr int itemHeight = 24;     // of an item; a divider is `dividerHeight`
constexpr int dividerHeight = 11;  // a line in the middle
constexpr int sectionHeight = 26;  // a titled section: room for a divider above its title
constexpr double sectionTextSize = 11;
constexpr int gutter = 24;       // left of the titles, where check marks go
constexpr int trailing = 26;     // right of the titles and shortcuts, where chevrons go
constexpr double textSize = 13;  // the interface face, in points

// Gives `menu` the look. Where the window system does not blend translucent pixels (no
// compositing manager), `blends` false cuts the menu to its rounded shape instead, so its corners
// show what is behind rather than black. Call it before the menu first shows, and for each
// submenu too.
void apply(QMenu& menu, bool blends = true);

}  // namespace tavo::app::MenuLook
