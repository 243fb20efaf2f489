// The snippet editor over a big collection: 10,000 snippets in 10 folders, 50 MB of text.
// Targets: selecting any snippet and seeing its form painted under 50 ms; one keystroke in
// the content editor, with the redraw it causes, under 16 ms; while the debounced save of the
// whole collection runs, the main loop never stalls for more than 16 ms; importing a 50 MB
// Clipy file keeps the main loop turning (its longest stall is reported).
#include "seams/FileChooser.h"
#include "seams/Prompts.h"
#include "storage/ClipyXML.h"
#include "storage/SnippetStore.h"
#include "storage/Vault.h"
#include "support/BenchMain.h"
#include "ui/snippets/SnippetEditorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

using namespace tessarin;

constexpr int folderCount = 10;
constexpr int snippetsPerFolder = 1000;
constexpr int snippetLength = 5000; // characters: 10,000 × 5,000 ≈ 50 MB of UTF-8 text

class SilentPrompts : public Prompts {
public:
    bool confirm(const QString&, const QString&, const QString&) override { return true; }
    std::optional<SnippetDetails> newSnippetDetails(const QString&, int) override { return {}; }
    std::optional<PermissionChoice> askToRepairAccessibility() override { return {}; }
    void alert(const QString&, const QString&) override {}
};

class OneFile : public FileChooser {
public:
    QString path;
    QList<QUrl> chooseFilesToOpen() override { return {}; }
    QString chooseXMLFileToOpen(const QString&) override { return path; }
    QString chooseXMLFileToSave(const QString&) override { return {}; }
};

QList<SnippetFolder> collection() {
    std::mt19937 random(7);
    const QString words = QStringLiteral("the quick brown fox 跳过 懒狗 jumps over lazy dogs\n");
    QList<SnippetFolder> folders;
    for (int f = 0; f < folderCount; ++f) {
        SnippetFolder folder{QUuid::createUuid(), QStringLiteral("分组 %1").arg(f), true, {}};
        for (int s = 0; s < snippetsPerFolder; ++s) {
            QString text;
            text.reserve(snippetLength);
            while (text.size() < snippetLength)
                text += words.at(int(random() % words.size()));
            folder.snippets.append(Snippet{QUuid::createUuid(), QStringLiteral("片段 %1").arg(s),
                                           text, s % 50 == 0, true});
        }
        folders.append(folder);
    }
    return folders;
}

struct Editor {
    QTemporaryDir dir;
    Vault vault{dir.path(), QByteArray(Vault::keyLength, 'b')};
    SnippetStore store{vault};
    SilentPrompts prompts;
    OneFile files;
    std::unique_ptr<SnippetEditorView> view;

    Editor() {
        store.setFolders(collection());
        store.flushPendingSave();
        view = std::make_unique<SnippetEditorView>(
            SnippetEditorView::Dependencies{store, prompts, &files}, 30);
        view->resize(1000, 640);
        view->show();
        QCoreApplication::processEvents();
    }
    void settle() {
        QCoreApplication::sendPostedEvents();
        view->repaint();
    }
};

Editor& editor() {
    static Editor shared;
    return shared;
}

// The longest the main loop goes without turning until `done` holds.
template <class Done> qint64 longestStall(Done done, int limitMs = 60000) {
    qint64 worst = 0;
    QElapsedTimer sinceLastTurn;
    sinceLastTurn.start();
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout,
                     [&] { worst = std::max(worst, sinceLastTurn.restart()); });
    beat.start();
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worst = std::max(worst, sinceLastTurn.elapsed());
    return worst;
}

void BM_SelectSnippetAndPaint(benchmark::State& state) {
    Editor& e = editor();
    std::mt19937 random(3);
    for (auto _ : state) {
        const SnippetFolder& folder = e.store.folders()[int(random() % folderCount)];
        state.PauseTiming();
        e.view->selectFolder(folder.id);
        e.view->selectSnippet(std::nullopt);
        e.settle();
        state.ResumeTiming();
        e.view->selectSnippet(folder.snippets[int(random() % snippetsPerFolder)].id);
        e.settle();
    }
    e.store.flushPendingSave();
}
BENCHMARK(BM_SelectSnippetAndPaint)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_KeystrokeInContent(benchmark::State& state) {
    Editor& e = editor();
    const SnippetFolder& folder = e.store.folders()[folderCount / 2];
    e.view->selectFolder(folder.id);
    e.view->selectSnippet(folder.snippets[snippetsPerFolder / 2 + 1].id);
    e.settle();
    QPlainTextEdit* content = nullptr;
    // Forms being replaced linger hidden until the loop turns.
    for (auto* edit : e.view->findChildren<QPlainTextEdit*>(QStringLiteral("content")))
        if (edit->isVisible()) content = edit;
    if (!content) {
        state.SkipWithError("no content editor");
        return;
    }
    content->setFocus();
    content->moveCursor(QTextCursor::End);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(content, &press);
        QCoreApplication::sendEvent(content, &release);
        e.settle();
    }
    state.PauseTiming();
    e.store.flushPendingSave();
    state.ResumeTiming();
}
BENCHMARK(BM_KeystrokeInContent)->Unit(benchmark::kMillisecond)->Iterations(200);

// One edit, then the main loop turns until the store has written all 50 MB.
void BM_MainLoopStallDuringSave(benchmark::State& state) {
    Editor& e = editor();
    qint64 worst = 0;
    for (auto _ : state) {
        QList<SnippetFolder> edited = e.store.folders();
        edited[0].snippets[0].title += u'+';
        e.store.setFolders(edited);
        worst = std::max(worst, longestStall([&] { return !e.store.hasPendingSave(); }));
    }
    state.counters["longest_stall_ms"] = double(worst);
}
BENCHMARK(BM_MainLoopStallDuringSave)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 50 MB Clipy file imported through the editor's own command; alerts answer at once.
void BM_ImportFiftyMegabytes(benchmark::State& state) {
    Editor& e = editor();
    const QString path = e.dir.filePath(QStringLiteral("clipy.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the Clipy file");
        return;
    }
    file.write(ClipyXML::exportFolders(collection()));
    file.close();
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    e.files.path = path;
    qint64 worst = 0;
    for (auto _ : state) {
        const QList<SnippetFolder> before = e.store.folders();
        bool done = false;
        QTimer::singleShot(0, [&] {
            e.view->importFromClipy();
            done = true;
        });
        worst = std::max(worst, longestStall([&] { return done; }));
        state.PauseTiming();
        e.store.setFolders(before);
        e.store.flushPendingSave();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = double(worst);
}
BENCHMARK(BM_ImportFiftyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv, bench::Application::widgets);
}
