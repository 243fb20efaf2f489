/*
 * Shows how each hot key reaches the program and which keys it has, the commands a desktop can
 * bind instead, and a fixed table of modifier actions inside the menu. The constructor builds one
 * empty trailing layout per status_ entry in hotKeys_ and one command field per entry in
 * commands_, in the same order. showRoutes then fills both by index from the route rows. It runs
 * once at construction and again on every HotKeyRouteService::changed when routes_ is set; without
 * a service, it derives rows from status_ alone through HotKeyRouteRules. addGnomeShortcuts
 * reports failures itself, and success arrives through that same signal.
 */
#include "ui/settings/ShortcutsTab.h"

#include "seams/Prompts.h"
#include "services/HotKeyRouteService.h"
#include "ui/Tones.h"
#include "ui/settings/FooterText.h"
#include "ui/settings/FormSection.h"
#include "ui/settings/SymbolLabel.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tessarin {

namespace {

// The five command footers (GNOME, bind, portal and the two KDE variants) are the choices for
// commands_ in showRoutes. hotKeysFooter and kdeHotKeysFooter are the two choices for hotKeys_.
const QString gnomeFooter = QStringLiteral(
    "GNOME 的 Wayland 会话只在 X11 窗口处于前台时把快捷键交给 Tessarin。添加为 GNOME "
    "自定义快捷键后，无论哪个窗口在前台，GNOME 都会运行下面的命令打开菜单；按键可以在 GNOME "
    "设置的“键盘 → 自定义快捷键”中修改。");
const QString bindFooter = QStringLiteral(
    "这个桌面不让程序自己注册全局快捷键。请在桌面的快捷键设置中为下面的命令指定按键，"
    "例如 sway 配置中的 bindsym Mod4+Shift+v exec 加上命令。");
const QString portalFooter =
    QStringLiteral("桌面没有为每个快捷键都分配按键。可以在系统设置的快捷键中另选按键，"
                   "或为下面的命令指定按键。");
// KDE Plasma's own words: its System Settings page "快捷键" holds both kinds.
const QString kdeBindFooter = QStringLiteral(
    "KDE 没有通过桌面门户把快捷键交给 Tessarin。请打开“系统设置 → 快捷键”，点“添加新的 → "
    "命令或脚本”，为下面的命令指定按键。");
const QString kdePortalFooter = QStringLiteral(
    "KDE 没有为每个快捷键都分配按键。请在“系统设置 → 快捷键”的 Tessarin 条目中另选按键，"
    "或在那里点“添加新的 → 命令或脚本”，为下面的命令指定按键。");
const QString hotKeysFooter =
    QStringLiteral("快捷键被占用时，请退出 Clipy 等占用它的应用后重新打开 Tessarin。");
const QString kdeHotKeysFooter = QStringLiteral(
    "这些快捷键由 KDE 通过桌面门户绑定，按键可以在“系统设置 → 快捷键”的 Tessarin 条目中修改，"
    "Tessarin 下次启动时沿用你选的按键。");

// What the row says of a route besides the combination; nothing for our own X11 grab, as
// before there were other routes.
QString routeTag(HotKeyRoute route, const HotKeySession& session) {
    // x11Grab and taken both fall through to an empty string. showRoutes gives taken its own
    // warning label and shows no tag when the string is empty.
    switch (route) {
    case HotKeyRoute::portal:
        return session.kde ? QStringLiteral("KDE 全局快捷键") : QStringLiteral("桌面门户");
    case HotKeyRoute::gnomeShortcut:
        return QStringLiteral("GNOME 自定义快捷键");
    case HotKeyRoute::command:
        return QStringLiteral("待绑定命令");
    case HotKeyRoute::x11Grab:
    case HotKeyRoute::taken:
        break;
    }
    return {};
}

// Takes items from the front until the layout is empty, deleting each item's widget and then the
// item itself. Because showRoutes rebuilds every row on each call, skipping this would stack old
// labels beside new ones.
void clear(QHBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

ShortcutsTab::ShortcutsTab(const QList<HotKeyStatus>& hotKeyStatus, HotKeyRouteService* routes,
                           Prompts& prompts, QWidget* parent)
    : SettingsForm(parent), status_(hotKeyStatus), routes_(routes), prompts_(prompts) {
    // Kept as a member so that showRoutes can swap its footer.
    hotKeys_ = addSection({}, hotKeysFooter);
    for (const HotKeyStatus& entry : status_) {
        auto* trailing = new QWidget;
        auto* layout = new QHBoxLayout(trailing);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        // trailing_[i] belongs to status_[i], and showRoutes pairs it with rows[i]; the order of
        // this loop sets that correspondence.
        trailing_.append(layout);
        hotKeys_->addRow(entry.name, trailing)->setObjectName(entry.name);
    }

    // Where the desktop runs a command for a key instead of handing the key to us.
    commands_ = addSection(QStringLiteral("用命令打开菜单"), bindFooter);
    commands_->setObjectName(QStringLiteral("commands"));
    // The system fixed-pitch font, so the command reads exactly as it must be typed.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const HotKeyStatus& entry : status_) {
        auto* trailing = new QWidget;
        auto* layout = new QHBoxLayout(trailing);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* field = new QLineEdit;
        field->setReadOnly(true);
        field->setFont(fixed);
        field->setFixedWidth(330);
        field->setObjectName(QStringLiteral("command"));
        // Several rows hold the same controls: each named after its row.
        field->setAccessibleName(entry.name + QStringLiteral("的命令"));
        auto* copy = new QPushButton(QStringLiteral("复制"));
        copy->setAccessibleName(QStringLiteral("复制") + entry.name + QStringLiteral("的命令"));
        // The field is the connection's context, and its text is read at click time, so the copy
        // picks up whatever showRoutes last wrote into it.
        connect(copy, &QPushButton::clicked, field,
                [field] { QGuiApplication::clipboard()->setText(field->text()); });
        layout->addWidget(field);
        layout->addWidget(copy);
        commandFields_.append(field);
        commands_->addRow(entry.name, trailing);
    }
    // gnomeRow_ holds both the add button and the "added" label; showRoutes makes exactly one of
    // them visible.
    gnomeRow_ = new QWidget;
    auto* gnomeLayout = new QHBoxLayout(gnomeRow_);
    gnomeLayout->setContentsMargins(0, 0, 0, 0);
    addGnome_ = new QPushButton(QStringLiteral("添加为 GNOME 自定义快捷键"));
    addGnome_->setObjectName(QStringLiteral("addGnomeShortcuts"));
    connect(addGnome_, &QPushButton::clicked, this, &ShortcutsTab::addGnomeShortcuts);
    gnomeAdded_ =
        new SymbolLabel(QStringLiteral("checkmark.circle.fill"),
                        QStringLiteral("已添加为 GNOME 自定义快捷键。"), QColor(0x2e, 0x9e, 0x4f));
    gnomeAdded_->setObjectName(QStringLiteral("gnomeShortcutsAdded"));
    gnomeLayout->addWidget(addGnome_);
    gnomeLayout->addWidget(gnomeAdded_, 1);
    gnomeLayout->addStretch();
    commands_->addRow(gnomeRow_);

    auto* modifiers = addSection(QStringLiteral("菜单中的操作"),
                                 QStringLiteral("按住修饰键时，菜单项会切换为对应操作。Ctrl "
                                                "和数字一起按和只按数字效果相同，方便习惯按住 "
                                                "Ctrl 的手。"));
    // Display-only pairs of key and action, each shown as a label row; nothing reads them back.
    static const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"Alt + 点击", u"从历史中删除"},
        {u"Shift + 点击", u"粘贴为纯文本"},
        {u"Super + 点击", u"存为片段"},
        {u"Ctrl+Shift + 点击", u"发到其他设备"},
        {u"数字键 1–9、0", u"选择对应序号并粘贴"},
        {u"Ctrl + 数字键", u"同样是选择序号并粘贴"},
    };
    for (const auto& [label, text] : rows) {
        auto* action = new QLabel(QString::fromUtf16(text));
        Tones::makeSecondary(action, QPalette::Base);
        modifiers->addRow(QString::fromUtf16(label), action);
    }

    if (routes_) {
        // Connected before reload, so any change that reload reports already reaches showRoutes.
        connect(routes_, &HotKeyRouteService::changed, this, &ShortcutsTab::showRoutes);
        // The user may have changed the desktop's shortcuts since the last look.
        routes_->reload();
    }
    showRoutes();
}

void ShortcutsTab::showRoutes() {
    const QList<HotKeyRouteRow> rows =
        routes_ ? routes_->rows() : HotKeyRouteRules::rows({}, status_, std::nullopt, {}, {});
    const HotKeySession session = routes_ ? routes_->session() : HotKeySession{};
    bool needsCommands = false;
    bool allGnome = true;
    bool anyPortal = false;
    // Bounded by both sizes, so if rows and trailing_ differ in length, the extra entries are
    // simply skipped.
    for (qsizetype i = 0; i < rows.size() && i < trailing_.size(); ++i) {
        const HotKeyRouteRow& row = rows[i];
        QHBoxLayout* layout = trailing_[i];
        clear(layout);
        // A taken key gets the warning label and no route tag; any other route gets a tag only
        // when routeTag returns text.
        if (row.route == HotKeyRoute::taken) {
            auto* taken = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                          QStringLiteral("被占用"), QColor(0xe3, 0x7b, 0x00));
            taken->setObjectName(QStringLiteral("taken"));
            layout->addWidget(taken);
        } else if (const QString tag = routeTag(row.route, session); !tag.isEmpty()) {
            auto* route = new QLabel(tag);
            route->setObjectName(QStringLiteral("route"));
            Tones::makeSecondary(route, QPalette::Base);
            layout->addWidget(route);
        }
        // An empty key string shows a placeholder rather than an empty label.
        auto* combo = new QLabel(row.keys.isEmpty() ? QStringLiteral("未设置按键") : row.keys);
        combo->setObjectName(QStringLiteral("combo"));
        combo->setTextFormat(Qt::PlainText); // as the desktop's shortcut service wrote it
        QFont font = combo->font();
        font.setWeight(QFont::Medium);
        combo->setFont(font);
        layout->addWidget(combo);

        if (i < commandFields_.size()) {
            commandFields_[i]->setText(row.command);
            commandFields_[i]->setCursorPosition(0);
        }
        // Commands are needed only on Wayland, and only for a row that is not portal-routed and
        // has a command. A portal row with a command does not count, and an X11 session never sets
        // this.
        needsCommands = needsCommands || (session.wayland && row.route != HotKeyRoute::portal &&
                                          !row.command.isEmpty());
        // allGnome starts true, so an empty row list counts as all-GNOME; whether the GNOME footer
        // is used still depends on the session.
        allGnome = allGnome && row.route == HotKeyRoute::gnomeShortcut;
        anyPortal = anyPortal || row.route == HotKeyRoute::portal;
    }

    commands_->setVisible(needsCommands);
    const bool offers = routes_ && routes_->offersGnomeShortcuts();
    // The GNOME footer applies only when the session offers GNOME shortcuts and either the service
    // still offers to add them or every row already goes through GNOME. With all rows routed
    // through GNOME and offers false, the row shows the "added" label instead of the button.
    const bool gnome = session.offersGnomeShortcuts() && (offers || allGnome);
    if (gnome)
        commands_->setFooter(gnomeFooter);
    else if (session.kde)
        commands_->setFooter(anyPortal ? kdePortalFooter : kdeBindFooter);
    else
        commands_->setFooter(anyPortal ? portalFooter : bindFooter);
    // Where KDE bound them all, the user changes the keys in its settings, not by quitting
    // another program.
    bool allPortal = !rows.isEmpty();
    for (const HotKeyRouteRow& row : rows)
        allPortal = allPortal && row.route == HotKeyRoute::portal;
    // allPortal starts true only for a non-empty list, so an empty list always keeps
    // hotKeysFooter.
    hotKeys_->setFooter(session.kde && allPortal ? kdeHotKeysFooter : hotKeysFooter);
    // The row as a whole follows the GNOME decision; inside it, the button shows while adding is
    // still offered, and otherwise the "added" label shows.
    gnomeRow_->setVisible(gnome);
    addGnome_->setVisible(offers);
    gnomeAdded_->setVisible(!offers);
}

void ShortcutsTab::addGnomeShortcuts() {
    // Without a route service there is nothing to add to, so the click does nothing.
    if (!routes_) return;
    // Success shows through the routes' change signal.
    if (const auto error = routes_->addGnomeShortcuts())
        prompts_.alert(QStringLiteral("无法添加 GNOME 自定义快捷键"), *error);
}

} // namespace tessarin
