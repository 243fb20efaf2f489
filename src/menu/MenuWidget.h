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
class MenuWidget : public QMenu {
    Q_OBJECT
public:
    explicit MenuWidget(QWidget* parent = nullptr);

    // Replaces the rows with these items (submenus included).
    void setItems(const MenuItems& items);

    // Called on the outermost menu with the chosen item, after the menu has closed.
    std::function<void(const MenuItem&)> onChoose;

    // Shows, in this menu and its submenus, the alternates of exactly these modifiers.
    void applyModifiers(Qt::KeyboardModifiers modifiers);
    // Chooses the row (or alternate) with this key equivalent and exactly these modifiers;
    // false when there is none.
    bool chooseKeyEquivalent(const QString& key, Qt::KeyboardModifiers modifiers);

    // The item each row shows now, in order (separators included).
    MenuItems shownItems() const;
    QList<MenuWidget*> submenus() const;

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

private:
    struct Row {
        QAction* action = nullptr;
        MenuItem primary;
        MenuItems alternates;
        int shown = -1; // index into alternates, or -1 for the primary
        const MenuItem& current() const { return shown < 0 ? primary : alternates[size_t(shown)]; }
    };
    void render(Row& row);
    void choose(const MenuItem& item);
    MenuWidget* outermost();
    bool handleModifierKey(QKeyEvent* event, bool pressed);

    std::vector<Row> rows_;
    QList<MenuWidget*> submenus_;
    // The thumbnails the rows show, by icon, and the widest of them.
    QHash<qint64, QSize> thumbnails_;
    int thumbnailWidth_ = 0;
    // On the outermost menu: modifiers held since it opened and not released since.
    Qt::KeyboardModifiers heldSinceOpen_;
};

} // namespace tessarin
