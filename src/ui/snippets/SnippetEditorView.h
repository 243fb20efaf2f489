#pragma once

#include "models/SnippetFolder.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tessarin {

class EmptyPane;
class FileChooser;
class FolderDetailView;
class Prompts;
class ReorderList;
class SnippetDetailView;
class SnippetStore;

// The snippet editor: folders, the selected folder's snippets, and the form of the selected
// snippet or folder, side by side. It edits the store directly (the store saves shortly after
// each change) and redraws whenever the store changes. Built afresh for each opening.
class SnippetEditorView : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        SnippetStore& store;
        Prompts& prompts;
        // Null: no file can be chosen, so import and export end at once.
        FileChooser* files = nullptr;
    };
    // `secretClearSeconds` is the setting's value now; later changes show in a new window.
    SnippetEditorView(Dependencies dependencies, int secretClearSeconds, QWidget* parent = nullptr);
    ~SnippetEditorView() override;

    std::optional<QUuid> selectedFolderID() const { return selectedFolderID_; }
    std::optional<QUuid> selectedSnippetID() const { return selectedSnippetID_; }
    // Choosing a folder keeps the chosen snippet id (going back shows it again), and the
    // other way round.
    void selectFolder(std::optional<QUuid> id);
    void selectSnippet(std::optional<QUuid> id);

    void addFolder();
    // Asks first when the folder holds snippets.
    void deleteSelectedFolder();
    void addSnippet();
    void deleteSelectedSnippet();
    // Moves the selected snippet to the end of another folder; the selection follows it.
    void moveSelectedSnippet(QUuid to);
    void importFromClipy();
    // Warns that the file is not encrypted, then asks where to write it.
    void exportToClipy();

    // Room for the panes at their ideal widths and a roomy form.
    QSize sizeHint() const override { return {900, 560}; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildFolderPane();
    QWidget* buildSnippetPane();
    // The selection's folder and snippet, when they exist.
    const SnippetFolder* selectedFolder() const;
    const Snippet* selectedSnippet() const;
    // After any change of the folders: every list, the selection and the form.
    void refresh();
    void refreshSnippetRows();
    void refreshSelection();
    // After an edit of one snippet: its row and the form.
    void snippetChanged(QUuid id);
    void refreshDetail();
    void replaceDetail(QWidget* detail);

    SnippetStore& store_;
    Prompts& prompts_;
    FileChooser* files_;
    const int secretClearSeconds_;
    std::optional<QUuid> selectedFolderID_;
    std::optional<QUuid> selectedSnippetID_;
    bool shown_ = false;

    ReorderList* folderList_ = nullptr;
    QToolButton* deleteFolder_ = nullptr;
    QStackedWidget* snippetStack_ = nullptr;
    QLabel* snippetHeader_ = nullptr;
    ReorderList* snippetList_ = nullptr;
    EmptyPane* noFolder_ = nullptr;
    QToolButton* addSnippet_ = nullptr;
    QToolButton* deleteSnippet_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QWidget* detail_ = nullptr;
    SnippetDetailView* snippetForm_ = nullptr;
    FolderDetailView* folderForm_ = nullptr;
};

} // namespace tessarin
