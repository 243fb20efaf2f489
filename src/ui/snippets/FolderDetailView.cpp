/*
 * A form for one folder. It reads the folder from SnippetStore by id through current() and writes
 * changes back through write(), which replaces the store's whole folder list. refresh() copies the
 * stored folder into the widgets. It avoids triggering write() by relying on textEdited, which
 * only fires when the user types, and by blocking the checkbox's signals.
 */
#include "ui/snippets/FolderDetailView.h"

#include "storage/SnippetStore.h"
#include "ui/IndicatorStyle.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tessarin {

FolderDetailView::FolderDetailView(SnippetStore& store, QUuid folderID, QWidget* parent)
    : QWidget(parent), store_(store), id_(folderID) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* section = new QGroupBox(QStringLiteral("分组"));
    auto* form = new QFormLayout(section);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("folderName"));
    auto* nameLabel = new QLabel(QStringLiteral("名称"));
    // Tied to its field, so a screen reader reads them together.
    nameLabel->setBuddy(name_);
    form->addRow(nameLabel, name_);
    enabled_ = new QCheckBox(QStringLiteral("在菜单中显示"));
    enabled_->setObjectName(QStringLiteral("folderEnabled"));
    IndicatorStyle::apply(enabled_);
    form->addRow(enabled_);
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("snippetCount"));
    // The count can be selected with the mouse, for copying.
    count_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("片段数量"), count_);
    column->addWidget(section);
    column->addStretch(1);

    // textEdited fires only when the user types, not on setText(), so refresh() never writes the
    // title back.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { write([&](SnippetFolder& f) { f.title = text; }); });
    // The state change, not the click: an assistive tool's toggle action sends no click.
    connect(enabled_, &QCheckBox::toggled, this,
            [this](bool on) { write([&](SnippetFolder& f) { f.isEnabled = on; }); });
    refresh();
}

// This is a linear search by id. When the id is missing, the result is a blank folder under a
// newly made id, which matches nothing in the store.
SnippetFolder FolderDetailView::current() const {
    for (const SnippetFolder& folder : store_.folders())
        if (folder.id == id_) return folder;
    return SnippetFolder{QUuid::createUuid(), {}, true, {}};
}

// Works on a copy of the list. If the id is not in it, nothing is stored. An edit that changes
// neither the title nor the enabled state also returns without a store write.
void FolderDetailView::write(const std::function<void(SnippetFolder&)>& edit) {
    QList<SnippetFolder> folders = store_.folders();
    for (SnippetFolder& folder : folders) {
        if (folder.id != id_) continue;
        SnippetFolder edited = folder;
        edit(edited);
        // The form edits the folder's own fields; its snippets (thousands, perhaps) stay.
        if (edited.title == folder.title && edited.isEnabled == folder.isEnabled) return;
        folder = std::move(edited);
        // The store receives the full list with the one folder replaced.
        store_.setFolders(std::move(folders));
        return;
    }
}

void FolderDetailView::refresh() {
    const SnippetFolder folder = current();
    // Only what differs is set: a field being typed in keeps its cursor.
    if (name_->text() != folder.title) name_->setText(folder.title);
    {
        // setChecked would emit toggled and call write(), so the blocker suppresses it.
        const QSignalBlocker blocker(enabled_);
        enabled_->setChecked(folder.isEnabled);
    }
    // The count is read fresh from the folder's snippet list on each refresh.
    count_->setText(QString::number(folder.snippets.size()));
}

} // namespace tessarin
