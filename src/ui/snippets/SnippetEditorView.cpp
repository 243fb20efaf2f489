/*
 * Builds the three panes of the snippet editor, a folder list, the selected folder's snippets and
 * a detail form, and redraws them from the store. The selection lives in selectedFolderID_ and
 * selectedSnippetID_. Each action sets the selection first, then changes the store, then calls
 * refresh. refresh rebuilds the folder rows, the snippet rows, the highlights and button states,
 * and then the detail form, in that order. Store signals lead to refresh for folder changes and to
 * snippetChanged for a single snippet. A detail form is replaced only when the selected id
 * changes, so a form being typed in survives redraws. Import parses Clipy XML on a worker thread
 * under a progress dialog.
 */
#include "ui/snippets/SnippetEditorView.h"

#include "seams/FileChooser.h"
#include "seams/Prompts.h"
#include "storage/ClipyXML.h"
#include "storage/SnippetStore.h"
#include "support/BackgroundPriority.h"
#include "support/ListReorder.h"
#include "ui/SymbolImages.h"
#include "ui/Tones.h"
#include "ui/snippets/EmptyPane.h"
#include "ui/snippets/FolderDetailView.h"
#include "ui/snippets/PaneToolbar.h"
#include "ui/snippets/ReorderList.h"
#include "ui/snippets/SnippetDetailView.h"
#include "ui/snippets/SnippetFolderDrop.h"

#include <QAction>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace tessarin {

namespace {

// The heading of a list's one section.
QLabel* sectionHeader(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    // 90% of the label's own size, so a 10 pt default becomes 9 pt.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    Tones::makeSecondary(label);
    label->setContentsMargins(10, 8, 10, 4);
    // A title containing markup is shown as typed.
    label->setTextFormat(Qt::PlainText);
    // As tall for a Latin name as for a Chinese one, so the list below never shifts.
    label->setText(QStringLiteral("分组 Ag"));
    // The height is taken from the sample and fixed before the real text goes in. An empty text,
    // such as the snippet header before any folder is chosen, keeps that same height.
    label->setFixedHeight(label->sizeHint().height());
    label->setText(text);
    return label;
}

// A pane: its content over its toolbar, without spacing.
QWidget* pane(QWidget* content, PaneToolbar* toolbar, int minWidth, int maxWidth) {
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(content, 1);
    column->addWidget(toolbar);
    // These bounds limit how far the splitter can resize the list panes.
    widget->setMinimumWidth(minWidth);
    widget->setMaximumWidth(maxWidth);
    return widget;
}

// Used both for whole lists and for single-row updates, so both draw a snippet the same way: a
// lock for secret snippets, a quote for the rest, and dimmed when disabled.
ReorderList::Row snippetRow(const Snippet& s) {
    return {s.id, displayTitle(s),
            s.isSecret ? QStringLiteral("lock.fill") : QStringLiteral("text.quote"), !s.isEnabled};
}

void configureList(ReorderList* list, const QString& name) {
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
}

} // namespace

SnippetEditorView::SnippetEditorView(Dependencies dependencies, int secretClearSeconds,
                                     QWidget* parent)
    : QWidget(parent), store_(dependencies.store), prompts_(dependencies.prompts),
      files_(dependencies.files), secretClearSeconds_(secretClearSeconds) {
    auto* splitter = new QSplitter(Qt::Horizontal);
    // No pane can be dragged down to zero width.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(buildFolderPane());
    splitter->addWidget(buildSnippetPane());
    auto* detailPane = new QWidget;
    detailPane->setMinimumWidth(380);
    detailLayout_ = new QVBoxLayout(detailPane);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    splitter->addWidget(detailPane);
    // Only the detail pane takes the extra width when the window grows.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 1);
    splitter->setSizes({200, 240, 460});

    // A snippet dropped on a folder moves there, as choosing that folder in its form does.
    new SnippetFolderDrop(folderList_, snippetList_, [this](int row) {
        // A row at or past the folder count moves nothing. The move goes through
        // moveSelectedSnippet, so it acts on the selected snippet.
        if (row < store_.folders().size()) moveSelectedSnippet(store_.folders()[row].id);
    });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    setMinimumSize(820, 500);

    connect(&store_, &SnippetStore::foldersChanged, this, &SnippetEditorView::refresh);
    connect(&store_, &SnippetStore::snippetChanged, this, &SnippetEditorView::snippetChanged);
    // The first draw. Selecting a first folder waits for showEvent.
    refresh();
}

SnippetEditorView::~SnippetEditorView() {
    // The form hands its last edit to the store as it goes, after this view is half gone.
    disconnect(&store_, nullptr, this, nullptr);
}

QWidget* SnippetEditorView::buildFolderPane() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sectionHeader(QStringLiteral("分组")));
    folderList_ = new ReorderList;
    configureList(folderList_, QStringLiteral("folderList"));
    folderList_->setAccessibleName(QStringLiteral("分组"));
    column->addWidget(folderList_, 1);

    auto* toolbar = new PaneToolbar;
    QToolButton* add = toolbar->addButton(QStringLiteral("addFolder"), QStringLiteral("plus"),
                                          QStringLiteral("新建分组"),
                                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    deleteFolder_ = toolbar->addButton(QStringLiteral("deleteFolder"), QStringLiteral("minus"),
                                       QStringLiteral("删除分组"),
                                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace));
    toolbar->addFlexibleSpace();
    auto* transfer = toolbar->addButton(QStringLiteral("importExport"),
                                        QStringLiteral("square.and.arrow.down.on.square"),
                                        QStringLiteral("导入 / 导出"));
    auto* menu = new QMenu(transfer);
    // In the window too, so their shortcuts work without opening the menu.
    QAction* importAction = menu->addAction(QStringLiteral("从 Clipy 导入…"), this,
                                            &SnippetEditorView::importFromClipy);
    importAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    QAction* exportAction = menu->addAction(QStringLiteral("导出为 Clipy 格式…"), this,
                                            &SnippetEditorView::exportToClipy);
    exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    for (QAction* action : {importAction, exportAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    transfer->setMenu(menu);
    // The button only opens its menu; it has no action of its own.
    transfer->setPopupMode(QToolButton::InstantPopup);

    connect(add, &QToolButton::clicked, this, &SnippetEditorView::addFolder);
    connect(deleteFolder_, &QToolButton::clicked, this, &SnippetEditorView::deleteSelectedFolder);
    connect(folderList_, &ReorderList::idChosen, this, &SnippetEditorView::selectFolder);
    connect(folderList_, &ReorderList::deleteRequested, this,
            &SnippetEditorView::deleteSelectedFolder);
    connect(folderList_, &ReorderList::moveRequested, this, [this](const QSet<int>& from, int to) {
        // The store takes the reordered folders, and the refresh that follows its foldersChanged
        // signal sets the new rows.
        store_.setFolders(reordered(store_.folders(), from, to));
    });
    return pane(content, toolbar, 180, 280);
}

QWidget* SnippetEditorView::buildSnippetPane() {
    snippetStack_ = new QStackedWidget;
    auto* listPage = new QWidget;
    auto* column = new QVBoxLayout(listPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Starts empty; refreshSnippetRows sets it to the selected folder's title.
    snippetHeader_ = sectionHeader({});
    column->addWidget(snippetHeader_);
    snippetList_ = new ReorderList;
    configureList(snippetList_, QStringLiteral("snippetList"));
    snippetList_->setAccessibleName(QStringLiteral("片段"));
    column->addWidget(snippetList_, 1);
    snippetStack_->addWidget(listPage);
    // Page 1 of the stack. refreshSelection shows it while no folder is selected.
    noFolder_ = new EmptyPane(QStringLiteral("选择或新建一个分组"));
    noFolder_->setObjectName(QStringLiteral("noFolder"));
    snippetStack_->addWidget(noFolder_);

    auto* toolbar = new PaneToolbar;
    addSnippet_ =
        toolbar->addButton(QStringLiteral("addSnippet"), QStringLiteral("plus"),
                           QStringLiteral("新建片段"), QKeySequence(Qt::CTRL | Qt::Key_N));
    deleteSnippet_ =
        toolbar->addButton(QStringLiteral("deleteSnippet"), QStringLiteral("minus"),
                           QStringLiteral("删除片段"), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    toolbar->addFlexibleSpace();

    connect(addSnippet_, &QToolButton::clicked, this, &SnippetEditorView::addSnippet);
    connect(deleteSnippet_, &QToolButton::clicked, this, &SnippetEditorView::deleteSelectedSnippet);
    connect(snippetList_, &ReorderList::idChosen, this, &SnippetEditorView::selectSnippet);
    connect(snippetList_, &ReorderList::deleteRequested, this,
            &SnippetEditorView::deleteSelectedSnippet);
    connect(snippetList_, &ReorderList::moveRequested, this, [this](const QSet<int>& from, int to) {
        // Snippets are reordered within the selected folder; with no folder selected, the request
        // is dropped.
        if (selectedFolderID_) store_.moveSnippets(*selectedFolderID_, from, to);
    });
    return pane(snippetStack_, toolbar, 200, 340);
}

void SnippetEditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only on the first show. Later shows keep whatever selection the user left.
    if (shown_) return;
    shown_ = true;
    if (!selectedFolderID_ && !store_.folders().isEmpty())
        selectFolder(store_.folders().first().id);
    folderList_->setFocus(Qt::OtherFocusReason);
}

const SnippetFolder* SnippetEditorView::selectedFolder() const {
    // Looked up by id on each call rather than cached. The pointer points into the store's list,
    // so callers copy what they need before changing the store, as deleteSelectedFolder does with
    // the id.
    if (!selectedFolderID_) return nullptr;
    for (const SnippetFolder& folder : store_.folders())
        if (folder.id == *selectedFolderID_) return &folder;
    return nullptr;
}

const Snippet* SnippetEditorView::selectedSnippet() const {
    const SnippetFolder* folder = selectedFolder();
    // Null when the selected snippet is not in the selected folder, for example right after
    // switching folders.
    if (!folder || !selectedSnippetID_) return nullptr;
    for (const Snippet& snippet : folder->snippets)
        if (snippet.id == *selectedSnippetID_) return &snippet;
    return nullptr;
}

void SnippetEditorView::selectFolder(std::optional<QUuid> id) {
    // selectedSnippetID_ is kept. It selects nothing unless the snippet is in the new folder, and
    // in that case the detail pane shows the folder form.
    selectedFolderID_ = id;
    refreshSnippetRows();
    refreshSelection();
}

void SnippetEditorView::selectSnippet(std::optional<QUuid> id) {
    selectedSnippetID_ = id;
    refreshSelection();
}

void SnippetEditorView::refresh() {
    QList<ReorderList::Row> folderRows;
    for (const SnippetFolder& folder : store_.folders())
        folderRows.append(
            {folder.id, displayTitle(folder),
             folder.isEnabled ? QStringLiteral("folder") : QStringLiteral("folder.badge.minus"),
             !folder.isEnabled});
    // Folders first, then snippets, then selection: setRows restores each list's old highlight,
    // and refreshSelection then replaces it with the view's own ids.
    folderList_->setRows(folderRows);
    refreshSnippetRows();
    refreshSelection();
}

void SnippetEditorView::refreshSnippetRows() {
    const SnippetFolder* folder = selectedFolder();
    QList<ReorderList::Row> snippetRows;
    // With no folder, the list empties. The header keeps its last text, hidden behind noFolder_.
    if (folder) {
        snippetRows.reserve(folder->snippets.size());
        for (const Snippet& s : folder->snippets)
            snippetRows.append(snippetRow(s));
        snippetHeader_->setText(displayTitle(*folder));
    }
    snippetList_->setRows(snippetRows);
}

void SnippetEditorView::snippetChanged(QUuid id) {
    // The snippet's row, when its folder is the one listed; nothing else changed shape.
    if (const std::optional<Snippet> snippet = store_.snippet(id))
        snippetList_->updateRow(snippetRow(*snippet));
    // The highlights are unchanged; only the form redraws from the store.
    refreshDetail();
}

void SnippetEditorView::refreshSelection() {
    folderList_->setCurrentId(selectedFolderID_);
    deleteFolder_->setEnabled(selectedFolderID_.has_value());
    const SnippetFolder* folder = selectedFolder();
    const Snippet* snippet = selectedSnippet();
    // A selected id whose snippet is not in this folder gets no highlight.
    snippetList_->setCurrentId(snippet ? std::optional(snippet->id) : std::nullopt);
    // Widget 0 is the list page.
    snippetStack_->setCurrentWidget(folder ? snippetStack_->widget(0) : noFolder_);
    addSnippet_->setEnabled(folder != nullptr);
    deleteSnippet_->setEnabled(snippet != nullptr);
    refreshDetail();
}

void SnippetEditorView::refreshDetail() {
    if (const Snippet* snippet = selectedSnippet()) {
        // A new form is built only when the selected id differs from the current form's. Otherwise
        // the same form is refreshed, keeping its cursor and held edits. A selected snippet takes
        // precedence over its folder.
        if (!snippetForm_ || snippetForm_->snippetID() != snippet->id) {
            auto* form = new SnippetDetailView(store_, snippet->id, secretClearSeconds_);
            // The form's folder picker moves the snippet just as a drop on a folder does.
            form->onFolderChosen = [this](QUuid to) { moveSelectedSnippet(to); };
            replaceDetail(form);
            snippetForm_ = form;
        }
        snippetForm_->refresh(selectedFolderID_);
    } else if (const SnippetFolder* folder = selectedFolder()) {
        if (!folderForm_ || folderForm_->folderID() != folder->id) {
            auto* form = new FolderDetailView(store_, folder->id);
            replaceDetail(form);
            folderForm_ = form;
        }
        folderForm_->refresh();
    } else if (!detail_ || snippetForm_ || folderForm_) {
        auto* empty = new EmptyPane(QStringLiteral("选择一个片段进行编辑"));
        empty->setObjectName(QStringLiteral("noSelection"));
        replaceDetail(empty);
    }
}

void SnippetEditorView::replaceDetail(QWidget* detail) {
    // Later, not now: the old form may be the one whose signal led here.
    if (detail_) {
        detailLayout_->removeWidget(detail_);
        detail_->hide();
        detail_->deleteLater();
    }
    // Both are cleared because the old form is about to be deleted. The caller sets whichever one
    // it just built.
    snippetForm_ = nullptr;
    folderForm_ = nullptr;
    detail_ = detail;
    detailLayout_->addWidget(detail);
    detail->show(); // now, not on the next turn of the event loop
}

void SnippetEditorView::addFolder() {
    const QUuid id = store_.addFolder(QStringLiteral("新分组"));
    // The new folder is selected with no snippet, so its folder form opens.
    selectedFolderID_ = id;
    selectedSnippetID_.reset();
    refresh();
}

void SnippetEditorView::deleteSelectedFolder() {
    const SnippetFolder* folder = selectedFolder();
    if (!folder) return;
    // Copied, so the pointer into the store's list is not read after deleteFolder.
    const QUuid id = folder->id;
    // An empty folder is deleted without asking.
    if (!folder->snippets.isEmpty()) {
        const QString message = QStringLiteral("删除分组“%1”？").arg(displayTitle(*folder));
        const QString info =
            QStringLiteral("其中的 %1 个片段也会被删除。").arg(folder->snippets.size());
        if (!prompts_.confirm(message, info, QStringLiteral("删除"))) return;
    }
    store_.deleteFolder(id);
    const QList<SnippetFolder>& rest = store_.folders();
    // The selection falls to the first remaining folder, or to none.
    selectedFolderID_ = rest.isEmpty() ? std::nullopt : std::optional(rest.first().id);
    selectedSnippetID_.reset();
    refresh();
}

void SnippetEditorView::addSnippet() {
    if (!selectedFolderID_) return;
    Snippet snippet;
    snippet.title = QStringLiteral("新片段");
    // A default snippet with only its title set. Its new id becomes the selection, so its form
    // opens.
    selectedSnippetID_ = store_.addSnippet(snippet, *selectedFolderID_);
    refresh();
}

void SnippetEditorView::deleteSelectedSnippet() {
    const Snippet* snippet = selectedSnippet();
    if (!snippet) return;
    const QUuid id = snippet->id;
    // Reset before the store changes, so any redraw the deletion causes shows no form for the
    // deleted snippet.
    selectedSnippetID_.reset();
    store_.deleteSnippet(id);
    refresh();
}

void SnippetEditorView::moveSelectedSnippet(QUuid to) {
    const Snippet* snippet = selectedSnippet();
    if (!snippet) return;
    const QUuid id = snippet->id;
    // The selection goes first, so the redraws the move causes keep the snippet's form.
    selectedFolderID_ = to;
    selectedSnippetID_ = id;
    store_.moveSnippet(id, to);
    refresh();
}

void SnippetEditorView::importFromClipy() {
    // Without a file chooser, the import does nothing.
    if (!files_) return;
    const QString path =
        files_->chooseXMLFileToOpen(QStringLiteral("选择从 Clipy“编辑片段 → 导出”得到的 XML 文件"));
    if (path.isEmpty()) return;
    QList<SnippetFolder> imported;
    QString failure;
    // stopped means cancelled or quit, with no result; failure holds the reader's error text.
    bool stopped = false;
    {
        // Tens of megabytes take seconds to parse: read on a thread of its own while the
        // window keeps drawing and shows that it is busy. "取消" and quitting stop the reader,
        // which gives up within milliseconds, so neither waits on it.
        QProgressDialog progress(QStringLiteral("正在导入片段…"), QStringLiteral("取消"), 0, 0,
                                 this);
        progress.setWindowTitle(QStringLiteral("从 Clipy 导入"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setMinimumDuration(300);
        // Set by cancelling and after the loop ends. The reader gets its address.
        std::atomic<bool> cancelled = false;
        // Written only on the main thread, by the queued call below.
        bool finished = false;
        QEventLoop loop;
        connect(&progress, &QProgressDialog::canceled, &loop, [&] {
            cancelled = true;
            loop.quit();
        });
        // Starts the clock (shown once the import takes 300 ms); being modal, it runs the
        // events waiting, "取消" included.
        progress.setValue(0);
        // The reader captures locals by reference. They outlive it because the join below runs
        // before the block ends, whatever ended the loop.
        std::thread reader([&] {
            lowerThisThreadsPriority();
            try {
                // A Cancelled exception leaves both imported and failure empty; stopped then
                // decides the outcome.
                imported = ClipyXML::importFolders(path, &cancelled);
            } catch (const ClipyXML::Cancelled&) {
            } catch (const ClipyXML::Error& error) {
                failure = error.description();
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
            }
            // Queued, so finished is set and the loop is quit on the main thread, not on the
            // reader.
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    finished = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
        // Ends when the reader is done, on "取消", and when the application quits.
        if (!cancelled) loop.exec();
        // A cancel handled during setValue skips exec. finished is then false, and the import
        // counts as stopped.
        stopped = !finished;
        // Set in every case, so a reader still parsing after a quit is told to give up before the
        // join.
        cancelled = true;
        reader.join();
    }
    // Cancelled or quit: no message is shown and nothing is added.
    if (stopped) return;
    if (!failure.isEmpty()) {
        prompts_.alert(QStringLiteral("导入失败"), failure);
        return;
    }
    // Imported folders go after the existing ones, and the first of them becomes the selection.
    store_.setFolders(store_.folders() + imported);
    selectedFolderID_ = imported.isEmpty() ? std::nullopt : std::optional(imported.first().id);
    selectedSnippetID_.reset();
    refresh();
    qsizetype snippets = 0;
    for (const SnippetFolder& folder : imported)
        snippets += folder.snippets.size();
    prompts_.inform(QStringLiteral("导入完成"),
                    QStringLiteral("已导入 %1 个分组、%2 个片段。存放密码的片段请勾选“机密内容”。\n"
                                   "导入后建议删除这个明文 XML 文件。")
                        .arg(imported.size())
                        .arg(snippets));
}

void SnippetEditorView::exportToClipy() {
    // Confirmation comes before the file chooser, so declining asks for no path.
    if (!prompts_.confirm(QStringLiteral("导出为明文文件？"),
                          QStringLiteral("导出的 XML 不加密，会包含所有片段内容（包括机密片段）。"),
                          QStringLiteral("继续导出")))
        return;
    if (!files_) return;
    const QString path = files_->chooseXMLFileToSave(QStringLiteral("Tessarin-snippets.xml"));
    if (path.isEmpty()) return;
    try {
        // Writes the store's folders as they are, secret snippets included. Only ClipyXML::Error
        // is caught here.
        ClipyXML::exportFolders(store_.folders(), path);
    } catch (const ClipyXML::Error& error) {
        prompts_.alert(QStringLiteral("导出失败"), error.description());
    }
}

} // namespace tessarin
