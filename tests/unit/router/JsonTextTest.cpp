#include "transfer/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <gtest/gtest.h>

using tessarin::JsonText::appendString;
using tessarin::JsonText::stringLength;

TEST(JsonText, EscapesWhatJsonNeedsAndWritesTheRestAsUtf8) {
    const struct {
        QString text;
        QByteArray json;
    } cases[] = {
        {QString(), "\"\""},
        {QStringLiteral("plain text"), "\"plain text\""},
        {QStringLiteral("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\""},
        {QStringLiteral("\b\f\n\r\t"), "\"\\b\\f\\n\\r\\t\""},
        {QString(QChar(1)) + QChar(0x1F) + QChar(0x7F), "\"\\u0001\\u001f\x7f\""},
        {QStringLiteral("é中"), "\"\xc3\xa9\xe4\xb8\xad\""},
        {QStringLiteral("😀!"), "\"\xf0\x9f\x98\x80!\""},
        // A lone half of a pair has no UTF-8 form.
        {QString(QChar(0xD83D)) + u'a', "\"\\ud83da\""},
        {u'a' + QString(QChar(0xDE00)), "\"a\\ude00\""},
        {QString(QChar(0xD83D)), "\"\\ud83d\""},
    };
    for (const auto& [text, json] : cases) {
        QByteArray out = "x";
        appendString(out, text);
        EXPECT_EQ(out, "x" + json) << text.toStdString();
        EXPECT_EQ(stringLength(text), json.size()) << text.toStdString();
    }
}

TEST(JsonText, ALongTextOfControlCharactersReadsBackWhole) {
    const QString text = QString(524288, QChar(1)) + QStringLiteral("end");
    QByteArray out = "[";
    appendString(out, text);
    out += ']';
    EXPECT_EQ(out.size(), 1 + 524288 * 6 + 5 + 1);
    const QJsonDocument document = QJsonDocument::fromJson(out);
    ASSERT_TRUE(document.isArray());
    EXPECT_EQ(document.array().at(0).toString(), text);
}
