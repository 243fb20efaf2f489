#include "ui/transfer/BubbleText.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace tessarin;

// The bubble sizes its label by this measure, so it must agree with what the label draws,
// or a line is cut off or a bubble keeps an empty line.
TEST(BubbleText, MeasuresWhatTheLabelDraws) {
    const QStringList texts = {
        QStringLiteral("short"),
        QStringLiteral("two words and a few more words that will surely wrap somewhere"),
        QStringLiteral("第一行\n\n第三行，后面是一段会在窄宽度下换行的中文文字"),
        QStringLiteral("ends with a break\n"),
        QStringLiteral("windows\r\nline\r\nends\rand a lone return"),
        QStringLiteral("line\u2028separator and\u2029paragraph separator"),
        BubbleText::breakable(QStringLiteral("https://example.com/a/very/long/path/"
                                             "without/any/space/at/all?query=1234567890")),
        QStringLiteral("tabs\tin\tcolumns\nname\tvalue\tmore"),
        QStringLiteral("emoji 😀👍🏽 and mixed 文字 text"),
        QStringLiteral("   leading and trailing spaces   \n  "),
    };
    QLabel label;
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    for (const QString& text : texts) {
        label.setText(text);
        for (int maxWidth : {40, 97, 180, 333, 600}) {
            const QSize size = BubbleText::fittedSize(text, label.font(), maxWidth);
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(text).arg(maxWidth).toStdString());
            EXPECT_LE(size.width(), maxWidth);
            EXPECT_EQ(size.height(), label.heightForWidth(size.width()));
            // Narrower than allowed only when nothing wraps: the same lines as at full width.
            if (size.width() < maxWidth) {
                EXPECT_EQ(label.heightForWidth(size.width()), label.heightForWidth(maxWidth));
            }
        }
    }
}

TEST(BubbleText, BreakChancesAreInvisibleAndLeaveNoTrace) {
    const QString link = QStringLiteral("https://example.com/") + QString(60, u'x');
    const QString shown = BubbleText::breakable(link);
    ASSERT_EQ(shown.size(), link.size() + 3);
    const qsizetype firstBreak = shown.indexOf(QChar(0x200B));
    ASSERT_GT(firstBreak, 3);
    // A break chance the message has itself is one of its characters.
    const QString own = QStringLiteral("a\u200Bb ") + QString(60, u'y');
    const QString collapsed = shown.left(30) + QStringLiteral("…");
    struct Case {
        const char* name;
        QString shown;
        QString text;
        qsizetype from;
        qsizetype length;
        QString copied;
    };
    const Case cases[] = {
        {"all of it", shown, link, 0, shown.size(), link},
        {"across a break", shown, link, firstBreak - 3, 7, link.mid(firstBreak - 3, 6)},
        {"from a break on", shown, link, firstBreak, 4, link.mid(firstBreak, 3)},
        {"its own break chance", BubbleText::breakable(own), own, 0,
         BubbleText::breakable(own).size(), own},
        {"collapsed, with its ellipsis", collapsed, link, 0, collapsed.size(),
         link.left(29) + QStringLiteral("…")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BubbleText::original(c.shown, c.text, c.from, c.length), c.copied) << c.name;
    // Spaces and CJK text break already; they get none.
    const QString words = QStringLiteral("plain words 中文字符") + QString(30, u'字');
    EXPECT_EQ(BubbleText::breakable(words), words);
}
