/*
 * Checks that ConcealedTexts answers membership only for the exact strings it was given, and that
 * a capacity passed to the constructor drops the least recently told text. Telling a text again
 * counts as fresh.
 */
#include "services/ConcealedTexts.h"

#include <gtest/gtest.h>

namespace {

using tessarin::ConcealedTexts;

TEST(ConcealedTexts, KnowsTheTextsItWasToldExactly) {
    ConcealedTexts texts;
    texts.remember(QStringLiteral("hunter2"));
    texts.remember(QStringLiteral("密码 ü"));
    EXPECT_TRUE(texts.contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(texts.contains(QStringLiteral("密码 ü")));
    // Near misses differ by one letter, by case or by a trailing newline, and an empty QString is
    // included too; none of them may match.
    for (const QString& other : {QStringLiteral("hunter3"), QStringLiteral("Hunter2"),
                                 QStringLiteral("hunter2\n"), QString()})
        EXPECT_FALSE(texts.contains(other)) << other.toStdString();
}

TEST(ConcealedTexts, KeepsOnlyTheMostRecent) {
    // With capacity 3, after a, b and c, telling a again leaves b as the oldest, so d pushes out b
    // rather than a.
    ConcealedTexts texts(3);
    for (const char* t : {"a", "b", "c"})
        texts.remember(QString::fromLatin1(t));
    texts.remember(QStringLiteral("a")); // told again: the most recent now
    texts.remember(QStringLiteral("d"));
    EXPECT_FALSE(texts.contains(QStringLiteral("b")));
    for (const char* t : {"a", "c", "d"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(t))) << t;
}

} // namespace
