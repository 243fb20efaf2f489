#include "models/TextPreview.h"

#include <gtest/gtest.h>

using tessarin::TextPreview::singleLine;

TEST(TextPreview, SingleLineCases) {
    struct Case {
        QString text;
        int limit;
        QString expected;
    };
    const QString twoHundredOne = QString(201, u'a');
    // One user-perceived character of 301 UTF-16 units.
    const QString accented = u'e' + QString(300, QChar(0x0301));
    QString manyLines;
    for (int i = 0; i < 100; ++i)
        manyLines += QStringLiteral("  line %1 \n\n").arg(i);
    const Case cases[] = {
        {QStringLiteral("  first line  \n\n\t second\t"), 200,
         QStringLiteral("first line \u23CE second")},
        {QStringLiteral("   \n \r\n  \u2028 "), 200, QString()},
        {twoHundredOne, 200, QString(200, u'a') + QStringLiteral("\u2026")},
        {QString(200, u'a'), 200, QString(200, u'a')},
        {QStringLiteral("a\r\nb"), 200, QStringLiteral("a \u23CE b")},
        // A flag emoji is one user-perceived character though it is four UTF-16 units.
        {QStringLiteral("\U0001F1E8\U0001F1F3x"), 1, QStringLiteral("\U0001F1E8\U0001F1F3\u2026")},
        {QStringLiteral("\u3000中文\u3000"), 10, QStringLiteral("中文")},
        // Some scripts make Qt's grapheme finder stop at every UTF-16 unit; a preview must
        // still never end inside an emoji's surrogate pair.
        {QStringLiteral("\U0001F44D\U0001F44D \u0915"), 1, QStringLiteral("\U0001F44D\u2026")},
        {accented.repeated(3), 2, accented.repeated(2) + QStringLiteral("\u2026")},
        {accented.repeated(3), 3, accented.repeated(3)},
        {manyLines, 16, QStringLiteral("line 0 \u23CE line 1 \u2026")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(singleLine(c.text, c.limit), c.expected) << c.text.toStdString();
    }
}
