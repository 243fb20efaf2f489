#pragma once

#include "models/Snippet.h"

#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tessarin {

class SnippetStore;

// The form of one snippet: title, folder, menu and secret switches, and its content, masked
// while the snippet is secret until the user reveals it. Tied to the snippet's id: every edit
// replaces that snippet in the store at once; once the snippet is gone, edits are ignored.
class SnippetDetailView : public QWidget {
    Q_OBJECT
public:
    SnippetDetailView(SnippetStore& store, QUuid snippetID, int secretClearSeconds,
                      QWidget* parent = nullptr);

    QUuid snippetID() const { return id_; }
    bool isRevealed() const { return revealed_; }
    // Redraws from the store, with `folderID` as the picker's value; its owner calls it on
    // every change of the store or the selection.
    void refresh(std::optional<QUuid> folderID);

    // The user picked another folder in the picker.
    std::function<void(QUuid)> onFolderChosen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The stored snippet, or a blank stand-in when it is gone.
    Snippet current() const;
    void write(const std::function<void(Snippet&)>& edit);
    void setRevealed(bool revealed);

    SnippetStore& store_;
    const QUuid id_;
    std::optional<QUuid> folderID_;
    bool revealed_ = false;

    QVBoxLayout* column_;
    QLineEdit* title_;
    QComboBox* folderPicker_;
    QCheckBox* enabled_;
    QCheckBox* secret_;
    QWidget* maskedRow_;
    QLineEdit* masked_;
    QPlainTextEdit* content_;
    QPushButton* conceal_;
};

} // namespace tessarin
