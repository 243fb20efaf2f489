#pragma once

#include "services/MenuSearch.h"

#include <QIcon>
#include <QString>
#include <QUuid>
#include <functional>
#include <vector>

namespace tessarin {

// Which menu is built: everything, the history alone, or the snippets alone.
enum class MenuKind { main, history, snippets };

// What choosing an item does (carried out by the menu controller).
enum class MenuAction {
    none,
    pasteHistory,
    pastePlainText,
    saveAsSnippet,
    sendToDevices,
    deleteHistory,
    pasteSnippet,
    togglePause,
    clearHistory,
    editSnippets,
    transfer,
    openSettings,
    quit,
};

// Modifier keys of key equivalents and alternates, in Qt's own mapping: the command key is
// Ctrl, the control key is Super (Meta), the option key is Alt.
namespace MenuModifier {
inline constexpr Qt::KeyboardModifiers none{};
inline constexpr Qt::KeyboardModifier command = Qt::ControlModifier;
inline constexpr Qt::KeyboardModifier shift = Qt::ShiftModifier;
inline constexpr Qt::KeyboardModifier control = Qt::MetaModifier;
inline constexpr Qt::KeyboardModifier option = Qt::AltModifier;
} // namespace MenuModifier

// One item of a menu as built, before it becomes a widget: a plain value, so the structure
// of a menu can be examined without showing it.
struct MenuItem {
    bool isSeparator = false;
    QString title;
    MenuAction action = MenuAction::none;
    // One character, or empty.
    QString keyEquivalent;
    Qt::KeyboardModifiers modifiers;
    // The history entry or snippet the item stands for; null for none.
    QUuid representedObject;
    // The symbol name of the image, or empty for a thumbnail or no image.
    QString symbol;
    QIcon image;
    QString toolTip;
    bool enabled = true;
    bool checked = false;
    // Shown instead of the item above it while exactly its modifiers are held.
    bool isAlternate = false;
    // Characters of the title drawn in bold: what a search query matched.
    std::vector<TextSpan> emphasis;
    // A second, quieter line under the title: the words a search found in an image, with
    // what it matched in them.
    QString detail;
    std::vector<TextSpan> detailEmphasis;
    // The line showing the query being typed, with `hint` dimmed on its trailing side.
    bool isSearchField = false;
    QString hint;
    std::vector<MenuItem> submenu;
    // Makes the submenu's items when it is entered, for submenus too many to build each time
    // the menu opens (folders of thousands of snippets); `submenu` stays empty then.
    std::function<std::vector<MenuItem>()> fillsSubmenu;

    bool hasSubmenu() const { return !submenu.empty() || bool(fillsSubmenu); }
    // The submenu's items, made now when they are made on entering.
    std::vector<MenuItem> submenuItems() const {
        return submenu.empty() && fillsSubmenu ? fillsSubmenu() : submenu;
    }
    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }
};

using MenuItems = std::vector<MenuItem>;

} // namespace tessarin
