// Helpers, not tests, run as child processes of other tests: the interop script (with an
// independent AES-GCM and property-list implementation) and the crash test. Disabled, so a plain
// run leaves them out; each needs TESSARIN_VAULT_TOOL_DIR naming a data folder,
// TESSARIN_VAULT_TOOL_KEY a file holding the 32-byte key and TESSARIN_VAULT_TOOL_OUT the JSON
// file it writes.
#include "storage/HistoryStore.h"
#include "storage/SnippetStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/StorageTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Read once per test. The key file is read only when a directory is named, so a plain run fails at
// the directory check without reading anything.
struct ToolEnvironment {
    QString directory = qEnvironmentVariable("TESSARIN_VAULT_TOOL_DIR");
    QByteArray key = directory.isEmpty() ? QByteArray()
                                         : readAll(qEnvironmentVariable("TESSARIN_VAULT_TOOL_KEY"));
    QString out = qEnvironmentVariable("TESSARIN_VAULT_TOOL_OUT");
};

void writeJson(const QString& path, const QJsonObject& object) {
    writeAll(path, QJsonDocument(object).toJson());
}

// The form the interop script compares: ids uppercase without braces, kind as its raw value, and
// lastUsed as milliseconds since the epoch held in a double, JSON's number type.
QJsonObject describe(const HistoryStore& history, const SnippetStore& snippets) {
    QJsonArray records;
    for (const ClipRecord& r : history.records()) {
        records.append(QJsonObject{
            {"id", r.id.toString(QUuid::WithoutBraces).toUpper()},
            {"kind", rawValue(r.kind)},
            {"title", r.title},
            {"fingerprint", r.fingerprint},
            {"hasPlainText", r.hasPlainText},
            {"lastUsedMs", double(r.lastUsed.toMSecsSinceEpoch())},
        });
    }
    // Folders in store order, each carrying its snippets as a nested array.
    QJsonArray folders;
    for (const SnippetFolder& f : snippets.folders()) {
        QJsonArray list;
        for (const Snippet& s : f.snippets)
            list.append(QJsonObject{{"id", s.id.toString(QUuid::WithoutBraces).toUpper()},
                                    {"title", s.title},
                                    {"content", s.content},
                                    {"isSecret", s.isSecret},
                                    {"isEnabled", s.isEnabled}});
        folders.append(QJsonObject{{"id", f.id.toString(QUuid::WithoutBraces).toUpper()},
                                   {"title", f.title},
                                   {"isEnabled", f.isEnabled},
                                   {"snippets", list}});
    }
    return {{"records", records}, {"folders", folders}};
}

// Makes count records titled prefix plus index, each with a 64-character fingerprint of zeros and
// the current time; the other fields keep their defaults.
QList<ClipRecord> recordsNamed(const QString& prefix, int count) {
    QList<ClipRecord> records;
    for (int i = 0; i < count; ++i) {
        ClipRecord r;
        r.id = QUuid::createUuid();
        r.title = prefix + QString::number(i);
        r.fingerprint = QString(64, u'0');
        r.lastUsed = QDateTime::currentDateTimeUtc();
        records.append(r);
    }
    return records;
}

} // namespace

// Writes a history of two entries and one snippet folder, then describes them as JSON.
TEST(VaultTool, DISABLED_WriteSample) {
    const ToolEnvironment env;
    if (env.directory.isEmpty()) GTEST_FAIL() << "run by tests/scripts/vault_interop.py only";
    Vault vault(env.directory, env.key);
    HistoryStore history(vault);
    // Text with Chinese characters and an emoji, so the other implementation must read multi-byte
    // UTF-8 and a character outside the BMP.
    history.add(ClipContent({{{QStringLiteral("public.utf8-plain-text"),
                               QStringLiteral("Hello 中文 🎉").toUtf8()}}}),
                300);
    // Two items: plain text with an HTML form, then an image item whose bytes are binary,
    // including a zero byte.
    history.add(
        ClipContent({{{QStringLiteral("public.utf8-plain-text"), "x"},
                      {QStringLiteral("public.html"), "<b>x</b>"}},
                     {{QStringLiteral("public.png"), QByteArray("\x89PNG\r\n\x1a\n\0\xff", 10)}}}),
        300);
    SnippetStore snippets(vault);
    const QUuid folder = snippets.addFolder(QStringLiteral("常用 & <1>"));
    snippets.addSnippet(Snippet{QUuid::createUuid(), QStringLiteral("签名"),
                                QStringLiteral("第一行\n第二行"), true, false},
                        folder);
    // Forces the deferred snippet save, so the files exist before the JSON is written and the
    // script reads them.
    snippets.flushPendingSave();
    writeJson(env.out, describe(history, snippets));
}

// Saves every awkward string as a folder title, a snippet title and content, and a history
// text, then describes what it saved.
TEST(VaultTool, DISABLED_WriteAwkwardStrings) {
    const ToolEnvironment env;
    if (env.directory.isEmpty()) GTEST_FAIL() << "run by tests/scripts/vault_interop.py only";
    Vault vault(env.directory, env.key);
    HistoryStore history(vault);
    SnippetStore snippets(vault);
    for (const QString& s : awkwardStrings()) {
        const QUuid folder = snippets.addFolder(s);
        snippets.addSnippet(Snippet{QUuid::createUuid(), s, s, false, true}, folder);
        history.add(ClipContent({{{QStringLiteral("public.utf8-plain-text"), s.toUtf8()}}}), 300);
    }
    snippets.flushPendingSave();
    QJsonObject description = describe(history, snippets);
    // The source strings go alongside the description, so the script can check each saved string
    // against what it should be.
    description.insert("strings", QJsonArray::fromStringList(awkwardStrings()));
    writeJson(env.out, description);
}

// Opens the files another implementation wrote and describes what the stores see.
TEST(VaultTool, DISABLED_ReadSample) {
    const ToolEnvironment env;
    if (env.directory.isEmpty()) GTEST_FAIL() << "run by tests/scripts/vault_interop.py only";
    Vault vault(env.directory, env.key);
    HistoryStore history(vault);
    SnippetStore snippets(vault);
    QJsonObject description = describe(history, snippets);
    QJsonArray contents;
    const QList<ClipRecord> records = history.records();
    for (const ClipRecord& r : records) {
        QJsonArray items;
        // A record whose content cannot be loaded shows as an empty item list instead of stopping
        // the description.
        const ClipContent content = history.content(r.id).value_or(ClipContent({}));
        for (const ClipContent::Item& item : content.items()) {
            QJsonArray representations;
            for (const ClipContent::Representation& rep : item)
                representations.append(QJsonArray{rep.type, QString::fromLatin1(rep.data.toHex())});
            items.append(representations);
        }
        contents.append(items);
    }
    description.insert("contents", contents);
    writeJson(env.out, description);
}

// Saves the index over and over, alternating two histories, until it is killed.
TEST(VaultTool, DISABLED_SaveIndexForever) {
    const ToolEnvironment env;
    if (env.directory.isEmpty()) GTEST_FAIL() << "run by VaultCrash only";
    Vault vault(env.directory, env.key);
    // value() throws if there is no index; the crash test saves one before starting this helper.
    const auto a = vault.load<QList<ClipRecord>>(HistoryStore::indexName()).value();
    const QList<ClipRecord> b = recordsNamed(QStringLiteral("new "), 5);
    // Printed and flushed only after the load, so the parent kills the child only while saves are
    // under way.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Alternating a and b means every save changes the file, and a kill can land anywhere inside
    // one.
    for (;;) {
        vault.save(b, HistoryStore::indexName());
        vault.save(a, HistoryStore::indexName());
    }
}

// A save killed at any moment leaves an index that opens and holds either history.
TEST(VaultCrash, IndexSurvivesSigkillDuringSaves) {
    TemporaryDataFolder data;
    // The key file goes in the temporary root beside the data folder, for the child to read
    // through TESSARIN_VAULT_TOOL_KEY.
    const QString keyFile = data.root.path() + QStringLiteral("/key");
    writeAll(keyFile, testKey());
    Vault vault(data.path(), testKey());
    // 300 records against the child's 5, so the two index files differ greatly in size.
    const QList<ClipRecord> a = recordsNamed(QStringLiteral("old "), 300);
    vault.save(a, HistoryStore::indexName());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSARIN_VAULT_TOOL_DIR"), data.path());
    environment.insert(QStringLiteral("TESSARIN_VAULT_TOOL_KEY"), keyFile);
    QElapsedTimer elapsed;
    elapsed.start();
    int kills = 0;
    int sawNew = 0;
    // At least 5 kills, then more until 6 seconds have passed, and never more than 40.
    while (kills < 40 && (kills < 5 || elapsed.elapsed() < 6000)) {
        QProcess child;
        child.setProcessEnvironment(environment);
        // Runs this same test binary again, filtered to the disabled helper.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=VaultTool.DISABLED_SaveIndexForever"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Waits for the "ready" line; the child's standard error is shown if it never comes.
        while (!child.canReadLine())
            ASSERT_TRUE(child.waitForReadyRead(10000))
                << child.readAllStandardError().toStdString();
        // bounded(1, 40) gives 1 to 39 ms, so kills land at different points within a save.
        QThread::msleep(QRandomGenerator::global()->bounded(1, 40));
        child.kill(); // SIGKILL
        child.waitForFinished(10000);
        ++kills;

        std::optional<QList<ClipRecord>> loaded;
        // After every kill the index must open without throwing, so a half-written save never took
        // the index's place.
        ASSERT_NO_THROW(loaded = vault.load<QList<ClipRecord>>(HistoryStore::indexName()))
            << "after kill " << kills;
        ASSERT_TRUE(loaded.has_value());
        // Anything other than a must be the child's five-record history.
        if (*loaded != a) {
            ASSERT_EQ(loaded->size(), 5);
            EXPECT_TRUE(loaded->first().title.startsWith(QStringLiteral("new ")));
            ++sawNew;
        }
    }
    // No file was set aside, which a damaged index would have caused.
    EXPECT_FALSE(vault.contents(QStringLiteral("history"))
                     .join(u' ')
                     .contains(QStringLiteral("unreadable")));
    std::printf("%d kills, %d left the new history\n", kills, sawNew);
}
