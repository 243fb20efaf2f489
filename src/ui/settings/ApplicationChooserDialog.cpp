/*
 * Shows the given desktop applications sorted by name in a multi-selection list. Each item stores
 * its bundle identifier and a search text joining name, desktop id and bundle identifier. Typing
 * hides the items whose search text lacks the trimmed input, Down in the search field moves into
 * the list, and the add button is enabled only while something is selected.
 * DialogApplicationChooser keeps only the listed desktop entries and runs the dialog modally over
 * the focused widget's window. It returns the chosen identifiers in list order, or an empty list
 * on cancel.
 */
#include "ui/settings/ApplicationChooserDialog.h"

#include "ui/PlainToolTip.h"
#include "ui/settings/AppRow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tessarin {

namespace {

// Item data roles: the identifier returned by chosen() and the text that filter() searches.
constexpr int bundleIDRole = Qt::UserRole;
constexpr int searchTextRole = Qt::UserRole + 1;

} // namespace

ApplicationChooserDialog::ApplicationChooserDialog(
    const QList<DesktopEntries::Application>& applications, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("添加应用"));
    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("搜索应用"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);

    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    list_->setIconSize(QSize(24, 24));
    list_->setUniformItemSizes(true);
    QList<DesktopEntries::Application> sorted = applications;
    // Names are compared with the locale's collation, and stable_sort keeps applications with
    // equal names in their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    for (const auto& app : sorted) {
        auto* item = new QListWidgetItem(AppRow::icon(app), app.name, list_);
        const QString id = app.bundleIdentifier();
        item->setData(bundleIDRole, id);
        // The fields are joined with newlines, so a needle without a newline never matches across
        // the boundary of two fields.
        item->setData(searchTextRole, app.name + u'\n' + app.id + u'\n' + id);
        item->setToolTip(plainToolTip(id));
    }
    layout->addWidget(list_, 1);

    auto* buttons = new QDialogButtonBox(this);
    add_ = buttons->addButton(QStringLiteral("添加"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // Disabled until the selection is non-empty; the itemSelectionChanged connection below keeps
    // it in step.
    add_->setEnabled(false);
    add_->setDefault(true);
    layout->addWidget(buttons);

    search_->setAccessibleName(QStringLiteral("搜索应用"));
    list_->setAccessibleName(QStringLiteral("应用"));
    // Down from the search field goes on to the list, as in a search box with results.
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this, &ApplicationChooserDialog::filter);
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { add_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(420, 520);
    search_->setFocus();
}

bool ApplicationChooserDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only a plain Down press on the search field is handled; every other event passes through
    // unchanged.
    if (watched != search_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Down || key->modifiers() != Qt::NoModifier) return false;
    QListWidgetItem* current = list_->currentItem();
    // If there is no current item, or it is filtered out, the first visible item is taken. If none
    // is visible, only the focus moves.
    if (!current || current->isHidden()) {
        current = nullptr;
        for (int i = 0; i < list_->count() && !current; ++i)
            if (!list_->item(i)->isHidden()) current = list_->item(i);
    }
    // Only the cursor moves: choosing stays Space's job in a list of many choices.
    if (current) list_->setCurrentItem(current, QItemSelectionModel::NoUpdate);
    list_->setFocus(Qt::TabFocusReason);
    // The event is consumed so the line edit does not also act on Down.
    return true;
}

QStringList ApplicationChooserDialog::chosen() const {
    QStringList ids;
    // Items are walked in list order rather than through selectedItems, so the result follows the
    // displayed order. A selected item hidden by the filter is still included.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->isSelected()) ids.append(list_->item(i)->data(bundleIDRole).toString());
    return ids;
}

void ApplicationChooserDialog::filter(const QString& text) {
    // Empty or all-whitespace input shows every item. Matching is a case-insensitive substring
    // test; for example, "fire" matches the name "Firefox".
    const QString needle = text.trimmed();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setHidden(
            !needle.isEmpty() &&
            !item->data(searchTextRole).toString().contains(needle, Qt::CaseInsensitive));
    }
}

DialogApplicationChooser::DialogApplicationChooser(std::function<void()> activateSelf)
    : activateSelf_(std::move(activateSelf)) {}

QStringList DialogApplicationChooser::chooseApplications() {
    QList<DesktopEntries::Application> listed;
    // Only entries marked listed are offered.
    for (const auto& app : DesktopEntries::applications())
        if (app.listed) listed.append(app);
    if (activateSelf_) activateSelf_();
    // Over the window that asked, and back to the control that asked once it closes.
    const QPointer<QWidget> asking = QApplication::focusWidget();
    ApplicationChooserDialog dialog(listed, asking ? asking->window() : nullptr);
    // exec blocks in a local event loop until the dialog is accepted or rejected.
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (asking) {
        asking->activateWindow();
        asking->setFocus(Qt::OtherFocusReason);
    }
    return accepted ? dialog.chosen() : QStringList();
}

} // namespace tessarin
