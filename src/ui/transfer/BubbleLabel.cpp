#include "ui/transfer/BubbleLabel.h"

#include "ui/transfer/BubbleText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace tessarin {

BubbleLabel::BubbleLabel(const QString& message, QWidget* parent)
    : QLabel(parent), message_(message) {
    setTextFormat(Qt::PlainText);
}

QString BubbleLabel::selectedMessageText() const {
    if (!hasSelectedText()) return QString();
    // The selection's length as the document counts it: one position per character, a line
    // break included (selectedText() shows it as U+2029).
    return BubbleText::original(text(), message_, selectionStart(), selectedText().size());
}

void BubbleLabel::copy() {
    if (hasSelectedText()) QGuiApplication::clipboard()->setText(selectedMessageText());
}

void BubbleLabel::selectAll() {
    setSelection(0, int(text().size()));
    mendSelectionClipboard();
}

void BubbleLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
    mendSelectionClipboard(); // a selection grown with Shift and the arrows
}

// The label sets PRIMARY when a mouse selection ends; it is mended before the event loop
// turns, so no other program can read what the label put there.
void BubbleLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    watchSelection();
    mendSelectionClipboard();
}

void BubbleLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    watchSelection();
    mendSelectionClipboard();
}

void BubbleLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    watchSelection();
}

void BubbleLabel::watchSelection() {
    // Whatever else sets PRIMARY from this label. Only labels someone has pointed at watch:
    // most bubbles never get a selection.
    if (watchesSelection_) return;
    watchesSelection_ = true;
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this,
            &BubbleLabel::mendSelectionClipboard);
}

void BubbleLabel::mendSelectionClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !clipboard->ownsSelection() || !hasSelectedText())
        return;
    const QString wanted = selectedMessageText();
    // Set again within the same turn of the event loop: no other program can have read the
    // label's version in between.
    if (clipboard->text(QClipboard::Selection) != wanted)
        clipboard->setText(wanted, QClipboard::Selection);
}

} // namespace tessarin
