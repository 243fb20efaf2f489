#pragma once

#include "models/SnippetFolder.h"

#include <QUuid>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tessarin {

class SnippetStore;

// The form of one folder: its name, whether the menu lists it, and how many snippets it holds.
// Tied to the folder's id: every edit replaces that folder in the store at once; once the
// folder is gone, edits are ignored.
class FolderDetailView : public QWidget {
    Q_OBJECT
public:
    FolderDetailView(SnippetStore& store, QUuid folderID, QWidget* parent = nullptr);

    QUuid folderID() const { return id_; }
    // Redraws from the store; its owner calls it on every change.
    void refresh();

private:
    // The stored folder, or a blank stand-in when it is gone.
    SnippetFolder current() const;
    void write(const std::function<void(SnippetFolder&)>& edit);

    SnippetStore& store_;
    const QUuid id_;
    QLineEdit* name_;
    QCheckBox* enabled_;
    QLabel* count_;
};

} // namespace tessarin
