// Every text the stores keep comes back character for character, U+0000 included: snippet
// titles and contents, folder titles and history titles.
#include "models/PasteboardType.h"
#include "storage/HistoryStore.h"
#include "storage/SnippetStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/StorageTestSupport.h"

#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

TEST(StoredText, AwkwardStringsSurviveSnippetFolderAndHistorySaves) {
    TemporaryDataFolder data;
    Vault vault(data.path(), testKey());
    const QStringList strings = awkwardStrings();
    QList<SnippetFolder> folders;
    QList<ClipRecord> records;
    {
        HistoryStore history(vault);
        SnippetStore snippets(vault);
        for (const QString& s : strings) {
            const QUuid folder = snippets.addFolder(s);
            snippets.addSnippet(Snippet{QUuid::createUuid(), s, s, true, true}, folder);
            history.add(ClipContent({{{PasteboardType::plainText, s.toUtf8()}}}), 300);
        }
        snippets.flushPendingSave();
        folders = snippets.folders();
        records = history.records();
    }
    ASSERT_EQ(records.size(), strings.size());
    // The title is the text's one-line preview; short texts keep every character.
    EXPECT_EQ(records.last().title, strings.first());

    HistoryStore history(vault);
    SnippetStore snippets(vault);
    ASSERT_EQ(snippets.folders().size(), strings.size());
    for (qsizetype i = 0; i < strings.size(); ++i) {
        const SnippetFolder& folder = snippets.folders()[i];
        EXPECT_EQ(folder.title, strings[i]) << i;
        ASSERT_EQ(folder.snippets.size(), 1);
        EXPECT_EQ(folder.snippets[0].title, strings[i]) << i;
        EXPECT_EQ(folder.snippets[0].content, strings[i]) << i;
    }
    EXPECT_EQ(snippets.folders(), folders);
    EXPECT_EQ(history.records(), records);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const std::optional<ClipContent> content = history.content(records[i].id);
        ASSERT_TRUE(content.has_value()) << i;
        EXPECT_EQ(content->representation(PasteboardType::plainText),
                  strings[strings.size() - 1 - i].toUtf8())
            << i;
    }
}

// The bytes are standard bplist00: ASCII text as 8-bit strings, other text as UTF-16, and a
// length above 14 in a following integer, as other readers expect.
TEST(StoredText, StringsUseTheStandardEncodings) {
    using namespace PropertyList;
    struct Case {
        QString text;
        QByteArray object;
    };
    const Case cases[] = {
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), QByteArray("\x53"
                                                                              "a\0b",
                                                                              4)},
        {QString(QChar(u'\0')), QByteArray("\x51\0", 2)},
        {QStringLiteral("é"), QByteArray("\x61\x00\xE9", 3)},
        {QString(15, u'y'), QByteArray("\x5F\x10\x0F") + QByteArray(15, 'y')},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = toBinary(string(c.text));
        EXPECT_EQ(bytes.mid(8, c.object.size()).toHex(), c.object.toHex());
        EXPECT_EQ(fromBinary(bytes).string(), c.text);
    }
}
