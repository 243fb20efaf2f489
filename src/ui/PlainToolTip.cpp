/*
 * Returns the text as it is unless Qt would read it as rich text. It then escapes the text into
 * HTML that shows the same characters.
 */
#include "ui/PlainToolTip.h"

#include <QTextDocument>

namespace tessarin {

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace tessarin
