#include "transfer/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace tessarin;

// What the state document writes must read back as the same text, at exactly the length
// counted beforehand (the session's text budget is counted with it).
TEST(JsonText, WritesWhatAJsonReaderReadsBackAtTheCountedLength) {
    const QString pair = QString::fromUcs4(U"😀");
    const QString texts[] = {
        QString(),
        QStringLiteral("plain ascii"),
        QStringLiteral("quote \" backslash \\ slash /"),
        QStringLiteral("\b\f\n\r\t"),
        QString(3, QChar(0x01)) + QChar(0x1F) + QChar(0x7F),
        QStringLiteral("é ß Ω"),                  // two bytes each
        QStringLiteral("你好，世界"),             // three bytes each
        pair + QStringLiteral("x") + pair + pair, // four bytes each
        QString(20000, QChar(0x01)),              // a long run of escapes
    };
    for (const QString& text : texts) {
        QByteArray out = "[";
        JsonText::appendString(out, text);
        EXPECT_EQ(out.size() - 1, JsonText::stringLength(text)) << text.left(20).toStdString();
        out += ']';
        QJsonParseError error;
        const QJsonDocument read = QJsonDocument::fromJson(out, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << out.left(60).toStdString();
        EXPECT_EQ(read.array().at(0).toString(), text);
    }
}

TEST(JsonText, LoneSurrogatesAreWrittenAsEscapes) {
    const struct {
        QString text;
        QByteArray written;
    } cases[] = {
        {QString(QChar(0xD800)), R"("\ud800")"},
        {QString(QChar(0xDC00)) + QLatin1Char('a'), R"("\udc00a")"},
        {QStringLiteral("a") + QChar(0xD83D), R"("a\ud83d")"},
        {QString(QChar(0xDE00)) + QChar(0xD83D), R"("\ude00\ud83d")"}, // the wrong order
    };
    for (const auto& c : cases) {
        QByteArray out;
        JsonText::appendString(out, c.text);
        EXPECT_EQ(out, c.written);
        EXPECT_EQ(out.size(), JsonText::stringLength(c.text));
    }
}
