#include "menu/MenuWidget.h"

#include "menu/MenuThumbnailStyle.h"
#include "support/KeyNames.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyleOptionMenuItem>

namespace tessarin {

namespace {

constexpr Qt::KeyboardModifiers modifierKeys =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

Qt::KeyboardModifiers modifierOfKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return {};
    }
}

// The character a key stands for in key equivalents. Digits also count by their position
// on the keyboard, so Shift+1 is "1" with Shift whatever the layout puts there.
QString keyCharacter(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(key));
    const quint32 scan = event.nativeScanCode();
    if (scan >= 10 && scan <= 19) return QString::number((scan - 9) % 10); // X11 evdev row
    if (key >= 0x20 && key < 0x7f) return QString(QChar(key).toLower());
    return {};
}

QString shortcutText(const MenuItem& item) {
    if (item.keyEquivalent.isEmpty()) return {};
    return KeyNames::combination(item.modifiers & modifierKeys, item.keyEquivalent);
}

} // namespace

MenuWidget::MenuWidget(QWidget* parent) : QMenu(parent) {
    // Long entries are cut in the row; the tool tip shows them whole.
    setToolTipsVisible(true);
    // Image entries show their thumbnails at full size.
    setStyle(MenuThumbnailStyle::shared());
}

QString MenuWidget::displayTitle(const QString& title) {
    QString shown = title;
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

void MenuWidget::setItems(const MenuItems& items) {
    clear();
    for (MenuWidget* sub : submenus_)
        sub->deleteLater();
    submenus_.clear();
    thumbnails_.clear();
    thumbnailWidth_ = 0;
    rows_.clear();
    rows_.reserve(items.size());
    for (const MenuItem& item : items) {
        if (item.isAlternate && !rows_.empty() && !rows_.back().primary.isSeparator) {
            rows_.back().alternates.push_back(item);
            continue;
        }
        // A thumbnail is an image without a symbol name; its alternates show the same one.
        if (item.symbol.isEmpty() && !item.image.isNull()) {
            const QSize size = item.image.availableSizes().value(0);
            if (size.isValid()) {
                thumbnails_.insert(item.image.cacheKey(), size);
                thumbnailWidth_ = std::max(thumbnailWidth_, size.width());
            }
        }
        Row row;
        row.primary = item;
        rows_.push_back(std::move(row));
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        if (row.primary.isSeparator) {
            row.action = addSeparator();
            continue;
        }
        row.action = addAction(QString());
        if (row.primary.hasSubmenu()) {
            auto* sub = new MenuWidget(this);
            sub->setItems(row.primary.submenu);
            row.action->setMenu(sub);
            submenus_.append(sub);
        } else {
            connect(row.action, &QAction::triggered, this, [this, i] {
                if (i < rows_.size()) choose(rows_[i].current());
            });
        }
        render(row);
    }
}

void MenuWidget::render(Row& row) {
    const MenuItem& item = row.current();
    QString text = displayTitle(item.title);
    const QString keys = shortcutText(item);
    if (!keys.isEmpty()) text += QLatin1Char('\t') + keys;
    row.action->setText(text);
    row.action->setIcon(item.image);
    row.action->setToolTip(item.toolTip);
    row.action->setEnabled(item.enabled);
    row.action->setCheckable(item.checked);
    row.action->setChecked(item.checked);
}

void MenuWidget::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // The icon column fits the widest thumbnail, so the titles of all rows line up.
    if (thumbnailWidth_ > 0)
        option->maxIconWidth = std::max(option->maxIconWidth, thumbnailWidth_ + 4);
}

void MenuWidget::applyModifiers(Qt::KeyboardModifiers modifiers) {
    modifiers &= modifierKeys;
    for (Row& row : rows_) {
        int shown = -1;
        for (size_t a = 0; a < row.alternates.size(); ++a) {
            if ((row.alternates[a].modifiers & modifierKeys) == modifiers) {
                shown = int(a);
                break;
            }
        }
        if (shown != row.shown) {
            row.shown = shown;
            render(row);
        }
    }
    for (MenuWidget* sub : submenus_)
        sub->applyModifiers(modifiers);
}

bool MenuWidget::chooseKeyEquivalent(const QString& key, Qt::KeyboardModifiers modifiers) {
    if (key.isEmpty()) return false;
    modifiers &= modifierKeys;
    auto matches = [&](const MenuItem& item) {
        return item.keyEquivalent == key && (item.modifiers & modifierKeys) == modifiers;
    };
    for (const Row& row : rows_) {
        if (row.primary.isSeparator || row.primary.hasSubmenu()) continue;
        const MenuItem* match = matches(row.primary) ? &row.primary : nullptr;
        for (const MenuItem& alternate : row.alternates)
            if (!match && matches(alternate)) match = &alternate;
        if (match && match->enabled) {
            choose(*match);
            return true;
        }
    }
    return false;
}

MenuWidget* MenuWidget::outermost() {
    MenuWidget* menu = this;
    while (auto* parent = qobject_cast<MenuWidget*>(menu->parentWidget()))
        menu = parent;
    return menu;
}

void MenuWidget::choose(const MenuItem& item) {
    const MenuItem chosen = item; // the rows may be rebuilt once the menu is gone
    for (QWidget* menu = this; qobject_cast<QMenu*>(menu); menu = menu->parentWidget())
        menu->hide();
    MenuWidget* root = outermost();
    if (root->onChoose) root->onChoose(chosen);
}

bool MenuWidget::handleModifierKey(QKeyEvent* event, bool pressed) {
    const Qt::KeyboardModifiers changed = modifierOfKey(event->key());
    if (!changed) return false;
    MenuWidget* root = outermost();
    // X11 reports the state before the event; fold the key itself in or out.
    Qt::KeyboardModifiers now = event->modifiers();
    now = pressed ? (now | changed) : (now & ~changed);
    if (!pressed) root->heldSinceOpen_ &= ~changed;
    root->applyModifiers(now & ~root->heldSinceOpen_);
    return true;
}

void MenuWidget::keyPressEvent(QKeyEvent* event) {
    if (handleModifierKey(event, true)) return;
    const Qt::KeyboardModifiers chosen = event->modifiers() & ~outermost()->heldSinceOpen_;
    if (chooseKeyEquivalent(keyCharacter(*event), chosen)) return;
    QMenu::keyPressEvent(event);
}

void MenuWidget::keyReleaseEvent(QKeyEvent* event) {
    if (handleModifierKey(event, false)) return;
    QMenu::keyReleaseEvent(event);
}

void MenuWidget::showEvent(QShowEvent* event) {
    // Modifiers still down from the hot key that opened the menu are not a choice of the
    // user in this menu: they pick no alternate until they have been released once.
    if (!qobject_cast<MenuWidget*>(parentWidget())) {
        heldSinceOpen_ = QGuiApplication::queryKeyboardModifiers() & modifierKeys;
        applyModifiers({});
    }
    QMenu::showEvent(event);
}

MenuItems MenuWidget::shownItems() const {
    MenuItems shown;
    for (const Row& row : rows_)
        shown.push_back(row.current());
    return shown;
}

QList<MenuWidget*> MenuWidget::submenus() const {
    return submenus_;
}

} // namespace tessarin
