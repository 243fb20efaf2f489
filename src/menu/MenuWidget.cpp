#include "menu/MenuWidget.h"

#include "menu/MenuStyle.h"
#include "support/KeyNames.h"
#include "ui/PlainToolTip.h"
#include "ui/Tones.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <algorithm>
#include <limits>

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

// The digit of a key on the keyboard's digit row (or keypad), by its position: Shift+1 is "1"
// with Shift whatever the layout puts there ("!" in the US, "&" and "1" swapped in AZERTY).
QString digitOfKey(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(key));
    const quint32 scan = event.nativeScanCode();
    if (scan >= 10 && scan <= 19) return QString::number((scan - 9) % 10); // xkb keycodes
    return {};
}

// The character a key stands for in key equivalents.
QString keyCharacter(const QKeyEvent& event) {
    if (QString digit = digitOfKey(event); !digit.isEmpty()) return digit;
    const int key = event.key();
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
    // Image entries show their thumbnails at full size; what a search matched is bold.
    setStyle(MenuStyle::shared());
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
    rowOfAction_.clear();
    rows_.reserve(items.size());
    for (const MenuItem& item : items) {
        if (item.isAlternate && !rows_.empty() && !rows_.back().primary.isSeparator) {
            rows_.back().alternates.push_back(item);
            continue;
        }
        // A thumbnail is an image without a symbol name; its alternates show the same one.
        if (item.symbol.isEmpty() && !item.image.isNull()) {
            // Made at the screens' pixel ratio (MenuController::thumbnailPixmap): its size in
            // points is its size in pixels over that ratio.
            const QSizeF pixels = item.image.availableSizes().value(0);
            const QSize size = (pixels / qApp->devicePixelRatio()).toSize();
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
        rowOfAction_.insert(row.action, i);
        if (row.primary.hasSubmenu()) {
            auto* sub = new MenuWidget(this);
            if (row.primary.submenu.empty())
                sub->fillOnShow(row.primary.fillsSubmenu);
            else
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

void MenuWidget::fillOnShow(std::function<MenuItems()> fill) {
    connect(
        this, &QMenu::aboutToShow, this,
        [this, fill = std::move(fill)] {
            setItems(fill());
            // Alternates of the modifiers held right now, as in the rest of the open menu.
            MenuWidget* root = outermost();
            applyModifiers(QGuiApplication::queryKeyboardModifiers() & ~root->heldSinceOpen_);
        },
        Qt::SingleShotConnection);
}

void MenuWidget::render(Row& row) {
    const MenuItem& item = row.current();
    // The title alone: it is what a screen reader reads for the row. The key is drawn beside
    // it (rowText).
    row.action->setText(displayTitle(item.title));
    row.action->setIcon(item.image);
    row.action->setToolTip(plainToolTip(item.toolTip));
    row.action->setEnabled(item.enabled);
    row.action->setCheckable(item.checked);
    row.action->setChecked(item.checked);
}

QString MenuWidget::rowText(const QAction* action) const {
    QString text = action->text();
    const auto row = rowOfAction_.constFind(action);
    if (row == rowOfAction_.constEnd() || row.value() >= rows_.size()) return text;
    const QString keys = shortcutText(rows_[row.value()].current());
    if (!keys.isEmpty()) text += QLatin1Char('\t') + keys;
    return text;
}

void MenuWidget::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    option->text = rowText(action);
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

MenuItems MenuWidget::currentItems() const {
    MenuItems items;
    for (const Row& row : rows_) {
        items.push_back(row.primary);
        items.insert(items.end(), row.alternates.begin(), row.alternates.end());
    }
    return items;
}

void MenuWidget::replaceRows(const MenuItems& items) {
    for (MenuWidget* sub : submenus_)
        if (sub->isVisible()) sub->hide();
    const bool shown = isVisible();
    if (shown) setAttribute(Qt::WA_WState_Visible, false);
    setItems(items);
    if (!shown) return;
    setAttribute(Qt::WA_WState_Visible, true);
    resize(sizeHint());
    keepOnScreen();
    update();
}

void MenuWidget::keepOnScreen() {
    const QScreen* display = screen();
    if (!display) return;
    const QRect room = display->availableGeometry();
    QRect frame = geometry();
    if (frame.right() > room.right()) frame.moveRight(room.right());
    if (frame.bottom() > room.bottom()) frame.moveBottom(room.bottom());
    if (frame.left() < room.left()) frame.moveLeft(room.left());
    if (frame.top() < room.top()) frame.moveTop(room.top());
    if (frame.topLeft() != pos()) move(frame.topLeft());
}

void MenuWidget::highlightFirstChoice() {
    for (const Row& row : rows_) {
        const MenuItem& item = row.primary;
        if (!item.isSeparator && item.enabled && !item.isSearchField && !item.hasSubmenu()) {
            setActiveAction(row.action);
            return;
        }
    }
}

int MenuWidget::rowsInFirstColumn() {
    if (rows_.empty()) return 0;
    (void)sizeHint(); // lays the rows out
    const int left = actionGeometry(rows_.front().action).left();
    for (size_t i = 1; i < rows_.size(); ++i)
        if (actionGeometry(rows_[i].action).left() != left) return int(i);
    return int(rows_.size());
}

void MenuWidget::setQuery(const QString& query) {
    MenuWidget* root = outermost();
    if (root != this) return root->setQuery(query);
    if (!onSearch) return;
    if (!searching_) {
        itemsBeforeSearch_ = currentItems();
        searching_ = true;
        // The menu does not narrow while the matches change under the user's eyes.
        if (isVisible()) setMinimumWidth(width());
    }
    query_ = query;
    replaceRows(onSearch(query_, std::numeric_limits<int>::max()));
    // A screen too short for the matches would spread them over a second column: list what
    // fits one (less the query line and the line that counts the rest).
    if (const int fits = rowsInFirstColumn(); fits < int(rows_.size()))
        replaceRows(onSearch(query_, std::max(1, fits - 2)));
    highlightFirstChoice();
    announceQuery();
}

void MenuWidget::announceQuery() {
    // The query is typed into no field a screen reader follows: the line showing it ("搜索：…")
    // is presented as focused after each key, last, so the reader says what was typed (the
    // first match, highlighted for Enter, was announced just before).
    if (!isVisible()) return;
    for (const Row& row : rows_) {
        if (!row.primary.isSearchField) continue;
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(int(actions().indexOf(row.action)));
        QAccessible::updateAccessibility(&event);
        return;
    }
}

void MenuWidget::endSearch() {
    if (!searching_) return;
    searching_ = false;
    queryTypesDigits_ = false;
    query_.clear();
    setMinimumWidth(0);
    replaceRows(itemsBeforeSearch_);
    itemsBeforeSearch_.clear();
}

const MenuItem* MenuWidget::itemAt(QPoint position) const {
    const auto found = rowOfAction_.constFind(actionAt(position));
    if (found == rowOfAction_.constEnd() || found.value() >= rows_.size()) return nullptr;
    return &rows_[found.value()].current();
}

const MenuItem* MenuWidget::itemShownAs(const QString& text) const {
    const QString title = text.section(QLatin1Char('\t'), 0, 0);
    for (const Row& row : rows_)
        if (row.action && row.action->text() == title) return &row.current();
    return nullptr;
}

bool MenuWidget::handleDigitKey(QKeyEvent* event) {
    MenuWidget* root = outermost();
    if (root->searching_ && root->queryTypesDigits_) return false;
    const QString digit = digitOfKey(*event);
    if (digit.isEmpty()) return false;
    const Qt::KeyboardModifiers held = event->modifiers() & modifierKeys & ~root->heldSinceOpen_;
    if (chooseKeyEquivalent(digit, held)) return true;
    // A digit that picks no row is not typed either (a query that needs one starts with
    // "/"); what the layout puts on that key otherwise ("/" is Shift+7 in German) is.
    const QString text = event->text();
    return !text.isEmpty() && text.front().isDigit();
}

bool MenuWidget::handleSearchKey(QKeyEvent* event) {
    MenuWidget* root = outermost();
    if (!root->onSearch) return false;
    const Qt::KeyboardModifiers held =
        event->modifiers() & modifierKeys & ~root->heldSinceOpen_ & ~Qt::ShiftModifier;
    const QString text = event->text();
    const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                          [](QChar c) { return c.isPrint(); });
    const bool typed = printable && !held;
    if (!root->searching_) {
        // Opened on purpose, the query takes digits as well.
        if (event->key() == Qt::Key_F && held == Qt::ControlModifier) {
            root->setQuery(QString());
            root->queryTypesDigits_ = true;
            return true;
        }
        // Space keeps choosing the highlighted entry.
        if (!typed || text.front().isDigit() || text.front().isSpace()) return false;
        const bool slash = text == QStringLiteral("/");
        root->setQuery(slash ? QString() : text);
        root->queryTypesDigits_ = slash;
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        root->endSearch();
        return true;
    case Qt::Key_Backspace: {
        QString shorter = root->query_;
        if (!shorter.isEmpty()) shorter.chop(shorter.back().isLowSurrogate() ? 2 : 1);
        root->setQuery(shorter);
        return true;
    }
    default:
        if (!typed) return false;
        root->setQuery(root->query_ + text);
        return true;
    }
}

void MenuWidget::keyPressEvent(QKeyEvent* event) {
    if (handleModifierKey(event, true)) return;
    if (handleDigitKey(event)) return;
    if (handleSearchKey(event)) return;
    const Qt::KeyboardModifiers chosen = event->modifiers() & ~outermost()->heldSinceOpen_;
    if (chooseKeyEquivalent(keyCharacter(*event), chosen)) return;
    QMenu::keyPressEvent(event);
}

void MenuWidget::keyReleaseEvent(QKeyEvent* event) {
    if (handleModifierKey(event, false)) return;
    QMenu::keyReleaseEvent(event);
}

QPalette MenuWidget::readablePalette(const QPalette& palette) {
    // The style dims disabled rows (the headers, "还有 N 项匹配…") to a grey of 1.9:1 in the
    // light default: mixed from the text instead, they stay quieter yet readable.
    QPalette readable = palette;
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    QColor ground = palette.color(QPalette::Active, QPalette::Base);
    if (const QColor window = palette.color(QPalette::Active, QPalette::Window);
        Tones::contrast(text, window) < Tones::contrast(text, ground))
        ground = window;
    const QColor dimmed = Tones::secondary(text, ground);
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        readable.setColor(QPalette::Disabled, role, dimmed);
    return readable;
}

void MenuWidget::showEvent(QShowEvent* event) {
    // From the desktop's palette as it is now: it may have changed since the last opening.
    setPalette(readablePalette(QApplication::palette(this)));
    // Modifiers still down from the hot key that opened the menu are not a choice of the
    // user in this menu: they pick no alternate until they have been released once.
    if (!qobject_cast<MenuWidget*>(parentWidget())) {
        heldSinceOpen_ = QGuiApplication::queryKeyboardModifiers() & modifierKeys;
        applyModifiers({});
    }
    QMenu::showEvent(event);
}

void MenuWidget::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    if (searchPrepared_ || !prepareSearch) return;
    searchPrepared_ = true;
    // After this paint has reached the screen.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && prepareSearch) prepareSearch();
    });
}

void MenuWidget::hideEvent(QHideEvent* event) {
    searchPrepared_ = false;
    // A closed menu starts without a query when it opens again.
    if (searching_) {
        searching_ = false;
        queryTypesDigits_ = false;
        query_.clear();
        itemsBeforeSearch_.clear();
        setMinimumWidth(0);
    }
    QMenu::hideEvent(event);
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
