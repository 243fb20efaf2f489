#pragma once

#include "models/Snippet.h"

#include <QPointer>
#include <QTimer>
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

class PlainTextMirror;
class SnippetStore;

// The form of one snippet: title, folder, menu and secret switches, and its content, masked
// while the snippet is secret until the user reveals it. Tied to the snippet's id: every edit
// replaces that snippet in the store at once; once the snippet is gone, edits are ignored.
// A content of megabytes stays fluid: the editor loads it a slice at a time, and typing in it
// reaches the store once the typing pauses, the store asks for edits, another field is
// edited, or the form goes away.
class SnippetDetailView : public QWidget {
    Q_OBJECT
public:
    // How long typing in a long content pauses before the content reaches the store.
    static constexpr int contentPauseMs = 300;

    SnippetDetailView(SnippetStore& store, QUuid snippetID, int secretClearSeconds,
                      QWidget* parent = nullptr);
    ~SnippetDetailView() override;

    QUuid snippetID() const { return id_; }
    bool isRevealed() const { return revealed_; }
    // The whole content is in the editor (and, unless masked, editable).
    bool isContentLoaded() const;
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
    // Hands held content edits over first, then applies `edit` to the stored snippet.
    void write(const std::function<void(Snippet&)>& edit);
    void setRevealed(bool revealed);
    void showContent(const QString& text);
    // Gives the store the editor's text when it holds edits the store has not seen.
    void handOverContent();

    SnippetStore& store_;
    QPointer<SnippetStore> storeAlive_;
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

    PlainTextMirror* mirror_;
    // What the content editor shows: as loaded from the store, or as last handed over to it.
    QString shownContent_;
    bool contentHeld_ = false; // the editor holds edits the store has not seen
    QTimer pauseTimer_;
    QString maskedContent_; // what the masked field was filled from
};

} // namespace tessarin
