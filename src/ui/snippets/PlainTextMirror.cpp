#include "ui/snippets/PlainTextMirror.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace tessarin {

namespace {

// Room for typing before a copied text has to grow.
constexpr qsizetype copySlack = 64 * 1024;

// What the editor makes a paragraph break of when it takes a text.
bool takenAsBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\r' || u == QChar::ParagraphSeparator || u == 0xfdd0 || u == 0xfdd1;
}

// Rewrites `text` with "\n" where the editor would break a paragraph; whether it changed.
bool rewriteBreaks(QString& text) {
    if (std::none_of(text.cbegin(), text.cend(), takenAsBreak)) return false;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : text)
        if (takenAsBreak(c)) c = u'\n';
    return true;
}

// Text read out of the editor: its paragraph and line separators become "\n".
void plainBreaks(QString& text) {
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c.unicode() == 0xfdd0 ||
            c.unicode() == 0xfdd1)
            c = u'\n';
}

// Where the slice of `text` starting at `from` ends: after its last line break, so a "\r\n"
// is never split, or, in a line longer than a slice, never inside a surrogate pair or "\r\n".
qsizetype sliceEnd(const QString& text, qsizetype from) {
    qsizetype end = std::min(text.size(), from + PlainTextMirror::sliceLength);
    if (end == text.size()) return end;
    const qsizetype lineBreak = text.lastIndexOf(u'\n', end - 1);
    if (lineBreak >= from) return lineBreak + 1;
    if (text[end - 1].isHighSurrogate() || (text[end - 1] == u'\r' && text[end] == u'\n')) --end;
    return end;
}

} // namespace

PlainTextMirror::PlainTextMirror(QPlainTextEdit& editor, QObject* parent)
    : QObject(parent), editor_(editor) {
    loadTimer_.setInterval(0);
    connect(&loadTimer_, &QTimer::timeout, this, &PlainTextMirror::loadNextSlice);
    connect(editor_.document(), &QTextDocument::contentsChange, this,
            &PlainTextMirror::documentChanged);
}

PlainTextMirror::~PlainTextMirror() {
    if (copier_.joinable()) copier_.join();
}

void PlainTextMirror::load(const QString& text) {
    if (copier_.joinable()) copier_.join();
    copy_.clear();
    waiting_.clear();
    source_ = text;
    text_ = text;
    textIsSource_ = true;
    loadedFrom_ = 0;
    appendSlice(sliceEnd(source_, 0));
    if (isLoaded()) return;
    // No undo step for the loading, and no typing into a text that is still arriving.
    editor_.document()->setUndoRedoEnabled(false);
    editor_.setReadOnly(true);
    loadTimer_.start();
}

QString PlainTextMirror::text() {
    if (!isLoaded()) return source_;
    finishCopy();
    return text_;
}

void PlainTextMirror::loadNextSlice() {
    if (!isLoaded()) appendSlice(sliceEnd(source_, loadedFrom_));
}

void PlainTextMirror::appendSlice(qsizetype end) {
    QString slice = source_.mid(loadedFrom_, end - loadedFrom_);
    if (rewriteBreaks(slice) && textIsSource_) {
        text_ = source_.left(loadedFrom_);
        textIsSource_ = false;
    }
    if (!textIsSource_) text_.append(slice);
    appending_ = true;
    if (loadedFrom_ == 0) {
        editor_.setPlainText(slice);
    } else {
        QTextCursor cursor(editor_.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(slice);
    }
    appending_ = false;
    loadedFrom_ = end;
    if (!isLoaded()) return;
    loadTimer_.stop();
    length_ = text_.size();
    editor_.document()->setUndoRedoEnabled(true);
    editor_.setReadOnly(false);
    // Should the editor have taken a line break otherwise than assumed.
    if (length_ != editor_.document()->characterCount() - 1) resynchronise();
}

void PlainTextMirror::documentChanged(int position, int removed, int added) {
    if (appending_ || !isLoaded()) return;
    const QTextDocument* document = editor_.document();
    const qsizetype now = document->characterCount() - 1;
    // A change of the whole document is reported with its final separator counted in.
    const qsizetype addedNow = std::min<qsizetype>(added, now - position);
    const qsizetype removedNow = length_ + addedNow - now;
    if (position < 0 || addedNow < 0 || removedNow < 0 || position + removedNow > length_ ||
        removedNow > removed) {
        resynchronise();
    } else {
        QTextCursor cursor(editor_.document());
        cursor.setPosition(position);
        cursor.setPosition(int(position + addedNow), QTextCursor::KeepAnchor);
        QString inserted = cursor.selectedText();
        plainBreaks(inserted);
        apply({position, removedNow, inserted});
    }
    Q_EMIT edited();
}

void PlainTextMirror::apply(Edit edit) {
    length_ += edit.inserted.size() - edit.removed;
    if (copier_.joinable()) {
        waiting_.append(std::move(edit));
        return;
    }
    // Shared with whoever took it: copying megabytes here would stall typing.
    if (!text_.isDetached() && text_.size() > sliceLength) {
        waiting_.append(std::move(edit));
        startCopy();
        return;
    }
    text_.replace(edit.at, edit.removed, edit.inserted);
}

void PlainTextMirror::startCopy() {
    copier_ = std::thread([this, source = text_] {
        QString copy;
        copy.reserve(source.size() + copySlack);
        copy.append(source.constData(), source.size());
        copy_ = std::move(copy);
        // Dropped unread when the mirror is gone by then (it joins this thread first).
        QMetaObject::invokeMethod(this, &PlainTextMirror::finishCopy, Qt::QueuedConnection);
    });
}

void PlainTextMirror::finishCopy() {
    if (!copier_.joinable()) return;
    copier_.join();
    QString fresh = std::exchange(copy_, QString());
    for (const Edit& edit : std::as_const(waiting_))
        fresh.replace(edit.at, edit.removed, edit.inserted);
    waiting_.clear();
    text_ = std::move(fresh);
}

void PlainTextMirror::resynchronise() {
    if (copier_.joinable()) copier_.join();
    copy_.clear();
    waiting_.clear();
    QString raw = editor_.document()->toRawText();
    plainBreaks(raw);
    text_ = std::move(raw);
    length_ = text_.size();
}

} // namespace tessarin
