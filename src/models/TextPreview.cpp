#include "models/TextPreview.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace tessarin::TextPreview {

namespace {

bool isNewline(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontal(const QString& piece) {
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && isHorizontalSpace(piece.at(begin))) ++begin;
    while (end > begin && isHorizontalSpace(piece.at(end - 1))) --end;
    return piece.mid(begin, end - begin);
}

} // namespace

QString singleLine(const QString& text, int limit) {
    QStringList pieces;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isNewline(c.unicode())) {
            pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    pieces.append(current);

    QStringList kept;
    for (const QString& piece : pieces) {
        QString trimmed = trimmedHorizontal(piece);
        if (!trimmed.isEmpty()) kept.append(trimmed);
    }
    const QString joined = kept.join(QStringLiteral(" \u23CE "));

    // Count grapheme clusters, so an emoji or a combined accent is one character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
    int count = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit) cut = finder.position();
        if (count > limit) return joined.left(cut < 0 ? 0 : cut) + QStringLiteral("\u2026");
    }
    return joined;
}

} // namespace tessarin::TextPreview
