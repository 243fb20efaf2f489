// Crash soak of the encrypted storage: a child process keeps adding and removing history
// entries and saving snippets while the parent SIGKILLs it at random moments, then opens
// every file the way the next launch would. Reports files that could not be opened and
// committed records that went missing; both must be 0.
//
//   soak_storage [KILLS]        (default 1000)
#include "models/ClipContent.h"
#include "models/PasteboardType.h"
#include "storage/HistoryStore.h"
#include "storage/SnippetStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace tessarin;

namespace {

// Once the history holds more than 40 records the child removes the oldest, so every run both adds
// and removes entries.
constexpr int historySize = 40;
const QString soakFolder = QStringLiteral("soak");

// Announces a step to the parent: written and flushed before the next one starts.
void say(const char* what, const QString& detail) {
    std::printf("%s %s\n", what, detail.toUtf8().constData());
    // Flushing right away matters: stdout into a pipe is buffered, and lines still in the buffer
    // at SIGKILL would vanish, so the parent would not learn of steps that did complete.
    std::fflush(stdout);
}

QString idText(const QUuid& id) {
    // The parent compares these strings with ids of records it loads itself, so both sides must
    // use this same upper-case, brace-free form.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QByteArray readKey(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs until killed: "A id" after an entry is stored, "r id" before and "R id" after one is
// removed, "S n" after the snippets file holds n snippets.
int child(const QString& folder, const QString& keyFile) {
    Vault vault(folder, readKey(keyFile));
    HistoryStore history(vault);
    SnippetStore snippets(vault);
    // The parent waits for this first line before its random delay, so no kill lands before the
    // vault and both stores are open.
    say("ready", QString());
    QRandomGenerator* random = QRandomGenerator::global();
    for (;;) {
        // A fresh UUID at the start makes each entry's text differ; the tail repeats one letter 10
        // to 3999 times.
        const QString text =
            QUuid::createUuid().toString() +
            QString(int(random->bounded(10, 4000)), QChar(u'a' + random->bounded(26)));
        history.add(ClipContent({{{PasteboardType::plainText, text.toUtf8()}}}), 1000000);
        // "A" is printed only after add has returned; the id is read from the first record.
        say("A", idText(history.records().first().id));
        if (history.records().size() > historySize) {
            const QUuid oldest = history.records().last().id;
            // "r" before and "R" after the removal bracket it: a kill between them leaves open
            // whether the record still exists.
            say("r", idText(oldest));
            history.remove(oldest);
            say("R", idText(oldest));
        }
        snippets.addSnippet(
            Snippet{QUuid::createUuid(), text.left(20), text.left(200), false, true}, soakFolder);
        // The save is forced before counting, so "S n" is printed only once n snippets have been
        // written.
        snippets.flushPendingSave();
        qsizetype count = 0;
        for (const SnippetFolder& f : snippets.folders())
            count += f.snippets.size();
        say("S", QString::number(count));
    }
}

struct Totals {
    int kills = 0;
    int recordsLost = 0;
    int contentsLost = 0;
    int snippetsLost = 0;
    int adds = 0;
};

QStringList setAsideFiles(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral(".unreadable-"))) found.append(path);
    }
    return found;
}

int parent(int kills) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Tessarin"));
    const QString keyFile = root.filePath(QStringLiteral("key"));
    // The key is written to a file so each child opens the same vault as the parent.
    QByteArray key(Vault::keyLength, Qt::Uninitialized);
    for (char& c : key)
        c = char(QRandomGenerator::global()->bounded(256));
    {
        QFile file(keyFile);
        // Setup failures return 2, apart from 1 for lost data.
        if (!file.open(QIODevice::WriteOnly) || file.write(key) != key.size()) return 2;
    }
    // The parent's own vault reads the folder as a new launch would, after each kill.
    Vault vault(folder, key);

    Totals totals;
    QSet<QString> committed; // entries the last check found, plus those stored since
    qsizetype snippetsCommitted = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int kill = 1; kill <= kills; ++kill) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--child"), folder, keyFile});
        if (!process.waitForStarted(10000)) return 2;
        // Blocks until the child's "ready" line arrives, or gives up after 20 s without output.
        while (!process.canReadLine())
            if (!process.waitForReadyRead(20000)) {
                std::fprintf(stderr, "child did not start: %s\n",
                             process.readAllStandardError().constData());
                return 2;
            }
        // The kill comes 0.5 to 30 ms (500 to 29,999 µs) after the child is ready.
        QThread::usleep(QRandomGenerator::global()->bounded(500, 30000));
        process.kill(); // SIGKILL
        // Waiting for the child to end first means every line it flushed can be read below.
        process.waitForFinished(10000);
        ++totals.kills;

        // Holds the id of an "r" with no "R" after it; that record is excused whether present or
        // not.
        QString removing;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            // The two-character tag is cut off; the empty piece after the last newline matches no
            // branch.
            const QString id = QString::fromUtf8(line.mid(2));
            if (line.startsWith("A ")) {
                committed.insert(id);
                ++totals.adds;
            } else if (line.startsWith("r ")) {
                removing = id;
            } else if (line.startsWith("R ")) {
                committed.remove(id);
                removing.clear();
            } else if (line.startsWith("S ")) {
                snippetsCommitted = line.mid(2).toLongLong();
            }
        }

        QList<ClipRecord> records;
        try {
            // A missing index gives an empty list through value_or.
            records = vault.load<QList<ClipRecord>>(HistoryStore::indexName()).value_or(records);
        } catch (const std::exception&) {
            // Set aside: counted with the other set-aside files at the end.
        }
        QSet<QString> present;
        for (const ClipRecord& record : records) {
            present.insert(idText(record.id));
            try {
                // An empty result for a listed record's content file counts as lost content;
                // exceptions are left to the set-aside count.
                if (!vault.load<ClipContent>(HistoryStore::itemName(record.id)))
                    ++totals.contentsLost;
            } catch (const std::exception&) {
            }
        }
        for (const QString& id : committed)
            if (!present.contains(id) && id != removing) ++totals.recordsLost;
        // The next round compares against what was actually found, so a loss is counted once, not
        // again after every later kill.
        committed = present;

        qsizetype snippetCount = 0;
        try {
            for (const SnippetFolder& f :
                 vault.load<QList<SnippetFolder>>(QStringLiteral("snippets.enc"))
                     .value_or(QList<SnippetFolder>{}))
                snippetCount += f.snippets.size();
        } catch (const std::exception&) {
        }
        // Only a drop counts: 57 committed and 55 found adds 2.
        if (snippetCount < snippetsCommitted)
            totals.snippetsLost += int(snippetsCommitted - snippetCount);
        snippetsCommitted = snippetCount;

        if (kill % 100 == 0) std::printf("%d kills, %lld s\n", kill, elapsed.elapsed() / 1000);
    }

    // Files whose names contain ".unreadable-" are counted as files that could not be opened.
    const QStringList unreadable = setAsideFiles(folder);
    for (const QString& path : unreadable)
        std::printf("unreadable: %s\n", path.toUtf8().constData());
    std::printf("storage soak: %d kills in %.1f s, %d entries stored; %lld unreadable files, "
                "%d committed records lost, %d contents lost, %d snippets lost\n",
                totals.kills, elapsed.elapsed() / 1000.0, totals.adds, qlonglong(unreadable.size()),
                totals.recordsLost, totals.contentsLost, totals.snippetsLost);
    const bool clean = unreadable.isEmpty() && totals.recordsLost == 0 &&
                       totals.contentsLost == 0 && totals.snippetsLost == 0;
    return clean ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // "--child" with the folder and key file runs the endless child loop; any other arguments go
    // to the parent.
    if (args.size() == 4 && args[1] == QStringLiteral("--child")) return child(args[2], args[3]);
    // A count that does not parse gives 0, and 0 or less falls back to 1000.
    const int kills = args.size() > 1 ? args[1].toInt() : 1000;
    return parent(kills > 0 ? kills : 1000);
}
