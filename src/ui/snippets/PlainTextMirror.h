#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <thread>

class QPlainTextEdit;

namespace tessarin {

// The text of a plain-text editor, kept in step with it edit by edit, so that a text of tens of
// megabytes is never read out of the editor as a whole (which takes seconds and a fresh copy).
// A long text is put into the editor a slice per turn of the event loop, the editor read-only
// until it is all there. The text handed out shares its buffer; the next edit of a long text
// goes to a copy made off the main thread, the edits made meanwhile being replayed onto it.
// Line breaks are "\n": "\r\n", "\r" and the editor's own separators become "\n", as they
// do when the editor takes the text. Main thread only.
class PlainTextMirror : public QObject {
    Q_OBJECT
public:
    // Texts longer than this (UTF-16 units) load in slices of about this size.
    static constexpr qsizetype sliceLength = 32 * 1024;

    explicit PlainTextMirror(QPlainTextEdit& editor, QObject* parent = nullptr);
    ~PlainTextMirror() override;

    // Shows `text` in the editor from its start, dropping what the editor held.
    void load(const QString& text);
    bool isLoaded() const { return loadedFrom_ == source_.size(); }
    qsizetype length() const { return length_; }
    // The editor's text as it is now (the loaded part while loading); no copy is made.
    QString text();

Q_SIGNALS:
    // The user changed the text.
    void edited();

private:
    struct Edit {
        qsizetype at;
        qsizetype removed;
        QString inserted;
    };
    void loadNextSlice();
    // Puts source_ up to `end` into the editor after what it holds.
    void appendSlice(qsizetype end);
    void documentChanged(int position, int removed, int added);
    void apply(Edit edit);
    void startCopy();
    // Takes the copy being made, replays the edits made meanwhile, and uses it.
    void finishCopy();
    // Reads the whole text out of the editor: only when an edit cannot be followed.
    void resynchronise();

    QPlainTextEdit& editor_;
    QString source_;           // the text being loaded
    qsizetype loadedFrom_ = 0; // how much of source_ is in the editor
    bool textIsSource_ = true; // text_ shares source_ (nothing needed rewriting)
    bool appending_ = false;   // the editor's changes are ours, not the user's
    QTimer loadTimer_;

    QString text_;
    qsizetype length_ = 0; // of the text with the edits waiting for the copy
    std::thread copier_;
    QString copy_; // written by the copier until it is joined
    QList<Edit> waiting_;
};

} // namespace tessarin
