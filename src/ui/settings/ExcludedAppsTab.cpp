/*
 * Shows the excluded applications as AppRow widgets in a list under two header items: the user's
 * own identifiers from AppSettings, then the built-in entries from ClipboardMonitor. The list is
 * never edited in place. Adding and removing write a new identifier list to the settings, and
 * excludedBundleIDsChanged triggers rebuild, which clears and refills the list and restores the
 * selection by identifier. Only custom rows carry bundleIDRole data and are selectable, so
 * selection() and the remove button see only them. installed_ caches the desktop entries that name
 * the rows, and it is refreshed after each add.
 */
#include "ui/settings/ExcludedAppsTab.h"

#include "models/AppSettings.h"
#include "services/ClipboardMonitor.h"
#include "ui/Tones.h"
#include "ui/settings/AppRow.h"
#include "ui/settings/ApplicationChooser.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tessarin {

namespace {

constexpr int bundleIDRole = Qt::UserRole;

} // namespace

ExcludedAppsTab::ExcludedAppsTab(AppSettings& settings, ApplicationChooser& chooser,
                                 QWidget* parent)
    : QWidget(parent), settings_(settings), chooser_(chooser),
      installed_(DesktopEntries::applications()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);
    auto* intro = new QLabel(QStringLiteral("在这些应用中复制的内容不会被记录。常见密码管理器已内置"
                                            "排除，且带有“隐藏/临时”标记的内容始终不记录。"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("excludedApps"));
    list_->setAccessibleName(QStringLiteral("排除的应用"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter turns Delete and Backspace on the list into removal.
    list_->installEventFilter(this);
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("添加应用…"));
    add->setObjectName(QStringLiteral("addApplications"));
    remove_ = new QPushButton(QStringLiteral("移除"));
    remove_->setObjectName(QStringLiteral("removeApplication"));
    buttons->addWidget(add);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &ExcludedAppsTab::addApplications);
    connect(remove_, &QPushButton::clicked, this, &ExcludedAppsTab::removeSelected);
    // Remove is enabled only while a custom row is selected. Each AppRow is also told its state,
    // because it draws its own icon and texts over the item's selection.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        remove_->setEnabled(selection().has_value());
        for (int i = 0; i < list_->count(); ++i)
            if (auto* row = qobject_cast<AppRow*>(list_->itemWidget(list_->item(i))))
                row->setSelected(list_->item(i)->isSelected());
    });
    connect(&settings_, &AppSettings::excludedBundleIDsChanged, this, &ExcludedAppsTab::rebuild);
    // This is the initial fill; after it, only the settings signal rebuilds the list.
    rebuild();
}

void ExcludedAppsTab::addHeader(const QString& title) {
    auto* item = new QListWidgetItem(title, list_);
    // Enabled but not selectable, and without bundleIDRole data, so a header never counts as a
    // selection.
    item->setFlags(Qt::ItemIsEnabled);
    QFont font = list_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    item->setFont(font);
    item->setForeground(Tones::secondaryText(list_->palette(), QPalette::Base));
    item->setTextAlignment(Qt::AlignLeading | Qt::AlignBottom);
    // The height is the header font's line height plus 14 px; with bottom alignment, the extra
    // space sits above the title.
    item->setSizeHint(QSize(0, QFontMetrics(font).height() + 14));
}

void ExcludedAppsTab::addApplication(const QString& bundleID) {
    auto* item = new QListWidgetItem(list_);
    item->setData(bundleIDRole, bundleID);
    // When no installed entry matches, find gives nothing, and AppRow shows the identifier with
    // the generic symbol.
    addRow(item, new AppRow(bundleID, DesktopEntries::find(installed_, bundleID)));
}

void ExcludedAppsTab::addBuiltIn(const QString& name, const QString& icon,
                                 const QStringList& identifiers) {
    // Named as the desktop describes it where it is installed, else by our own words.
    std::optional<DesktopEntries::Application> entry;
    // The first identifier that has an installed entry supplies the name and icon.
    for (const QString& id : identifiers)
        if ((entry = DesktopEntries::find(installed_, id))) break;
    if (!entry) {
        entry = DesktopEntries::Application{};
        entry->name = name;
        entry->icon = icon;
    }
    // Carries no identifier to act on and cannot be selected.
    auto* item = new QListWidgetItem(list_);
    item->setFlags(Qt::ItemIsEnabled);
    addRow(item,
           new AppRow(identifiers.join(QStringLiteral(" · ")), entry, QStringLiteral("lock.fill")));
}

void ExcludedAppsTab::addRow(QListWidgetItem* item, AppRow* row) {
    // The item is sized to the row's hint so the list reserves room for the widget.
    item->setSizeHint(row->sizeHint());
    // The row draws its texts itself: a screen reader reads them from here.
    const QString& id = row->bundleID();
    item->setData(Qt::AccessibleTextRole,
                  row->displayName() == id ? id : row->displayName() + u' ' + id);
    list_->setItemWidget(item, row);
}

void ExcludedAppsTab::rebuild() {
    // The selection is remembered by identifier before clear destroys the items, then restored on
    // the new row with the same identifier.
    const std::optional<QString> selected = selection();
    list_->clear();
    addHeader(QStringLiteral("自定义"));
    for (const QString& id : settings_.excludedBundleIDs()) {
        addApplication(id);
        if (selected == id) list_->item(list_->count() - 1)->setSelected(true);
    }
    addHeader(QStringLiteral("内置"));
    for (const ClipboardMonitor::ExcludedApp& app : ClipboardMonitor::builtInExcludedApps())
        addBuiltIn(app.name, app.icon, app.identifiers);
    // If no row matched the remembered identifier, remove ends up disabled.
    remove_->setEnabled(selection().has_value());
}

std::optional<QString> ExcludedAppsTab::selection() const {
    for (QListWidgetItem* item : list_->selectedItems()) {
        const QVariant id = item->data(bundleIDRole);
        // Header and built-in items have no bundleIDRole, so their QVariant is invalid and they
        // are skipped.
        if (id.isValid()) return id.toString();
    }
    return std::nullopt;
}

void ExcludedAppsTab::addApplications() {
    const QStringList chosen = chooser_.chooseApplications();
    // A cancel, or an empty choice, leaves the settings untouched.
    if (chosen.isEmpty()) return;
    // An application installed since the tab opened shows with its name.
    installed_ = DesktopEntries::applications();
    QStringList ids = settings_.excludedBundleIDs();
    const qsizetype before = ids.size();
    for (const QString& id : chosen)
        if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
    // The settings are written only when something was added, so a no-op choice causes no change
    // signal and no rebuild.
    if (ids.size() != before) settings_.setExcludedBundleIDs(ids);
}

void ExcludedAppsTab::removeSelected() {
    const std::optional<QString> selected = selection();
    if (!selected) return;
    // The selection is cleared before the settings write, so the rebuild that follows starts with
    // nothing selected.
    list_->clearSelection();
    QStringList ids = settings_.excludedBundleIDs();
    // removeAll drops every copy of the identifier, not just the first.
    ids.removeAll(*selected);
    settings_.setExcludedBundleIDs(ids);
}

bool ExcludedAppsTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            removeSelected();
            // The key is consumed even when nothing is selected, so the list does not act on it
            // further.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tessarin
