/*
 * A multi-line input whose height follows its visual line count, clamped between one line and
 * maxLines. Return or Enter, alone or with Ctrl, emits submitted(), while Alt or Shift with it
 * inserts a line break. The height is refitted on edits, on relayouts and on resizes.
 */
#include "ui/transfer/ComposerField.h"

#include "ui/transfer/TransferStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>

namespace tessarin {

ComposerField::ComposerField(QWidget* parent) : QPlainTextEdit(parent) {
    document()->setDocumentMargin(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChanged, this, &ComposerField::fitHeight);
    // A rewrap at a new width changes the line count without any edit, so the layout's size change
    // also refits.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ComposerField::fitHeight);
    mendPlaceholder();
}

void ComposerField::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) mendPlaceholder();
}

void ComposerField::mendPlaceholder() {
    // Qt's KDE theme leaves the placeholder colour unset: dark grey on Breeze Dark's field.
    QPalette shown = palette();
    const QColor wanted = TransferStyle::secondary(shown);
    // setPalette sends another PaletteChange; this check ends the repeat.
    if (shown.color(QPalette::PlaceholderText) == wanted) return;
    shown.setColor(QPalette::PlaceholderText, wanted);
    setPalette(shown);
}

int ComposerField::heightForLines(int lines) const {
    // For example, three lines at a line spacing of 17 give 3 × 17 + 2 = 53.
    return lines * fontMetrics().lineSpacing() + 2;
}

void ComposerField::fitHeight() {
    // Visual lines, wrapped ones included.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    const int wanted = heightForLines(qBound(1, lines, maxLines));
    // setFixedHeight resizes the field, and the resize calls this again; the cached height stops
    // that repeat.
    if (wanted == wanted_) return;
    wanted_ = wanted;
    setFixedHeight(wanted);
}

void ComposerField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void ComposerField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The keypad's Enter carries KeypadModifier; masking it makes that key act as Return does.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::AltModifier || mods == Qt::ShiftModifier) {
            textCursor().insertText(QStringLiteral("\n"));
            return;
        }
        if (mods == Qt::NoModifier || mods == Qt::ControlModifier) {
            Q_EMIT submitted();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace tessarin
