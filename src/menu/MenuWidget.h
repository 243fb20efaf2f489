#pragma once

#include "menu/MenuModel.h"

#include <QHash>
#include <QMenu>
#include <functional>

namespace tessarin {

// A menu rendered from built items. Alternates are not separate rows: a row shows its
// alternate while exactly that alternate's modifiers are held, as the user presses and
// releases them in the open menu. Key equivalents work while the menu is open, bare or
// with their modifiers. Modifiers already down when the menu opened (the hot key's) count
// for neither until they have been released once. Titles are shown literally (an
// ampersand is never a mnemonic).
//
// With `onSearch` set, typing searches: a letter or other printable key that is not a digit
// (or "/" or Ctrl+F for an empty query) starts a query, the rows become what `onSearch`
// gives for it, the first choosable one highlighted; further keys extend it, Backspace
// shortens it, Esc ends it (the next Esc closes the menu). The keys of the digit row keep
// doing what the rows show, bare or with Shift, also while a query is typed, unless the query
// was opened with "/" or Ctrl+F: then digits are typed into it.
class MenuWidget : public QMenu {
    Q_OBJECT
public:
    explicit MenuWidget(QWidget* parent = nullptr);

    // Replaces the rows with these items (submenus included).
    void setItems(const MenuItems& items);

    // Called on the outermost menu with the chosen item, after the menu has closed.
    std::function<void(const MenuItem&)> onChoose;
    // The rows to show while the user searches for this query, with at most `limit` matches
    // (outermost menu only). Asked again with a lower limit when the rows would not fit the
    // screen in one column.
    std::function<MenuItems(const QString& query, int limit)> onSearch;
    // Called once after each opening, when the menu has been painted: prepares what a search
    // needs while the user reads the menu, so that the first key does not wait for it.
    std::function<void()> prepareSearch;

    bool isSearching() const { return searching_; }
    QString query() const { return query_; }
    // Shows the rows for this query, as typing it would (starts a search when none runs).
    void setQuery(const QString& query);
    // Back to the rows shown before the search.
    void endSearch();

    // The item the row at this point shows, or null.
    const MenuItem* itemAt(QPoint position) const;
    // What the row of `action` shows: its title, then a tab and its key when it has one. The
    // action itself carries the title alone, read as the row's name by screen readers.
    QString rowText(const QAction* action) const;
    // The item of the row that shows `text` (what the style is asked to measure).
    const MenuItem* itemShownAs(const QString& text) const;

    // Shows, in this menu and its submenus, the alternates of exactly these modifiers.
    void applyModifiers(Qt::KeyboardModifiers modifiers);
    // Chooses the row (or alternate) with this key equivalent and exactly these modifiers;
    // false when there is none.
    bool chooseKeyEquivalent(const QString& key, Qt::KeyboardModifiers modifiers);

    // The item each row shows now, in order (separators included).
    MenuItems shownItems() const;
    QList<MenuWidget*> submenus() const;

    // The palette the menus are drawn in: `palette` with disabled rows readable.
    static QPalette readablePalette(const QPalette& palette);

    // How a title appears in a row: literal ampersands, no tab splitting.
    static QString displayTitle(const QString& title);

    // The size of `icon` when it is the thumbnail of an image entry of this menu (drawn at
    // that size, not at the small size of symbols); invalid otherwise.
    QSize thumbnailSize(const QIcon& icon) const { return thumbnails_.value(icon.cacheKey()); }

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Row {
        QAction* action = nullptr;
        MenuItem primary;
        MenuItems alternates;
        int shown = -1; // index into alternates, or -1 for the primary
        const MenuItem& current() const { return shown < 0 ? primary : alternates[size_t(shown)]; }
    };
    // Fills this submenu from `fill` when it is first shown.
    void fillOnShow(std::function<MenuItems()> fill);
    void render(Row& row);
    void choose(const MenuItem& item);
    MenuWidget* outermost();
    bool handleModifierKey(QKeyEvent* event, bool pressed);
    // A key of the digit row picks the row (or alternate) it shows, by the key's position.
    bool handleDigitKey(QKeyEvent* event);
    bool handleSearchKey(QKeyEvent* event);
    // Rows replaced while the menu shows: Qt lays a visible menu out again after every
    // single action added or removed, so the rows change while it counts as hidden.
    void replaceRows(const MenuItems& items);
    void highlightFirstChoice();
    // How many rows the first column holds (all of them when the menu has one column).
    int rowsInFirstColumn();
    void announceQuery();
    void keepOnScreen();
    MenuItems currentItems() const;

    std::vector<Row> rows_;
    QHash<const QAction*, size_t> rowOfAction_;
    // On the outermost menu while searching: the query and the rows from before it.
    bool searching_ = false;
    // The query was opened with "/" or Ctrl+F: digits are typed into it, not picking rows.
    bool queryTypesDigits_ = false;
    QString query_;
    MenuItems itemsBeforeSearch_;
    bool searchPrepared_ = false;
    QList<MenuWidget*> submenus_;
    // The thumbnails the rows show, by icon, and the widest of them.
    QHash<qint64, QSize> thumbnails_;
    int thumbnailWidth_ = 0;
    // On the outermost menu: modifiers held since it opened and not released since.
    Qt::KeyboardModifiers heldSinceOpen_;
};

} // namespace tessarin
