// Chinese text is drawn in a family named for Simplified Chinese, at the weight of the text
// around it, rather than in whatever face font fallback picks.
#include "ui/ChineseFont.h"

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace tessarin;

namespace {

// The family and weight each run of `text` is drawn in.
QStringList runsOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList runs;
    for (const QGlyphRun& run : layout.glyphRuns())
        runs.append(
            QStringLiteral("%1 %2").arg(run.rawFont().familyName()).arg(run.rawFont().weight()));
    runs.sort();
    return runs;
}

} // namespace

TEST(ChineseFont, HanCharactersComeFromTheChineseFamilyAtTheLabelsWeight) {
    const QString chinese = ChineseFont::family();
    ASSERT_FALSE(chinese.isEmpty()) << "no font for Simplified Chinese is installed";
    const QFont original = QApplication::font();
    ChineseFont::apply();
    const QFont applied = QApplication::font();
    QApplication::setFont(original);

    EXPECT_EQ(applied.families().value(0), original.families().value(0, original.family()))
        << "Latin text keeps the desktop's family";
    EXPECT_TRUE(applied.families().contains(chinese));
    EXPECT_EQ(ChineseFont::withChinese(applied).families(), applied.families()) << "once only";

    for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
        QFont label = applied;
        label.setWeight(weight);
        const QStringList runs = runsOf(QStringLiteral("Alt + 点击"), label);
        EXPECT_TRUE(runs.contains(QStringLiteral("%1 %2").arg(chinese).arg(int(weight))))
            << runs.join(u'/').toStdString();
    }
}
