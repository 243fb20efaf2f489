#include "ui/transfer/BubbleText.h"

#include <QFontMetrics>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace tessarin::BubbleText {

namespace {

constexpr QChar zeroWidthSpace(0x200B);
// Longer runs without a place to break are given one, so a pasted link wraps.
constexpr int longestUnbrokenRun = 24;

// A label's document ends a paragraph at each of these; "\r\n" is one end.
bool endsParagraph(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// Tab stops are the document's own; for the rare text with tabs the document measures.
QSize measuredByDocument(const QString& text, const QFont& font, int maxWidth) {
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap); // as the label wraps: a long word overflows
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    document.setTextWidth(maxWidth);
    const int width = qMin(maxWidth, qCeil(document.idealWidth()) + 2);
    document.setTextWidth(width);
    return {width, qCeil(document.size().height())};
}

} // namespace

QString breakable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    int run = 0;
    for (QChar c : text) {
        if (c.isSpace() || c.unicode() >= 0x2E80) {
            run = 0;
        } else if (++run > longestUnbrokenRun && !c.isLowSurrogate()) {
            shown += zeroWidthSpace;
            run = 1;
        }
        shown += c;
    }
    return shown;
}

QString original(const QString& shown, const QString& text, qsizetype from, qsizetype length) {
    QString result;
    result.reserve(length);
    const qsizetype end = qMin(shown.size(), from + length);
    qsizetype at = 0; // in `text`
    for (qsizetype i = 0; i < end; ++i) {
        if (at < text.size() && shown[i] == text[at])
            ++at;
        else if (shown[i] == zeroWidthSpace)
            continue; // added for the display
        if (i >= from) result += shown[i];
    }
    return result;
}

QString firstLines(const QString& text, const QFont& font, int width, int lines) {
    QString laidOut = text;
    laidOut.replace(u'\n', QChar::LineSeparator); // same length: positions stay the same
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    int end = -1;
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (n == lines) {
            end = line.textStart();
            break;
        }
        lastStart = line.textStart();
    }
    layout.endLayout();
    if (end < 0) return text;
    // The last shown line ends in an ellipsis and must still fit.
    const QString last = text.mid(lastStart, end - lastStart).trimmed() + QStringLiteral("…");
    return text.left(lastStart) + QFontMetrics(font).elidedText(last, Qt::ElideRight, width);
}

QSize fittedSize(const QString& text, const QFont& font, int maxWidth) {
    if (text.contains(u'\t')) return measuredByDocument(text, font, maxWidth);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    qreal height = 0;
    qreal widest = 0;
    bool wrapped = false;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = start;
        while (end < text.size() && !endsParagraph(text[end]))
            ++end;
        QTextLayout layout(text.mid(start, end - start), font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid();) {
            line.setLineWidth(maxWidth);
            height += line.height();
            widest = qMax(widest, line.naturalTextWidth());
            const QTextLine next = layout.createLine();
            // A line separator breaks the line as the writer asked; any other break wraps.
            const int last = line.textStart() + line.textLength() - 1;
            if (next.isValid() && (last < 0 || layout.text()[last] != QChar::LineSeparator))
                wrapped = true;
            line = next;
        }
        layout.endLayout();
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() &&
            text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    const int width = wrapped ? maxWidth : qMin(maxWidth, qCeil(widest) + 2);
    return {width, qCeil(height)};
}

} // namespace tessarin::BubbleText
