// The snippet editor over a big collection: 10,000 snippets in 10 folders, 50 MB of text,
// and over one snippet of 50 MB.
// Targets: selecting any snippet and seeing its form painted under 50 ms; one keystroke in
// the content editor, with the redraw it causes, under 16 ms (p99_ms); while the debounced
// save of the whole collection runs, the main loop never stalls for more than 16 ms;
// importing a 50 MB Clipy file keeps the main loop turning (its longest stall is reported);
// the 50 MB snippet is shown at once and loads the rest while the loop keeps turning, and
// typing in it keeps up as well.
#include "seams/FileChooser.h"
#include "seams/Prompts.h"
#include "storage/ClipyXML.h"
#include "storage/SnippetStore.h"
#include "storage/Vault.h"
#include "support/BenchMain.h"
#include "ui/snippets/SnippetDetailView.h"
#include "ui/snippets/SnippetEditorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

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

QString randomText(std::mt19937& random, qsizetype length) {
    const QString words = QStringLiteral("the quick brown fox 跳过 懒狗 jumps over lazy dogs\n");
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += words.at(int(random() % words.size()));
    return text;
}

QList<SnippetFolder> collection() {
    std::mt19937 random(7);
    QList<SnippetFolder> folders;
    for (int f = 0; f < folderCount; ++f) {
        SnippetFolder folder{QUuid::createUuid(), QStringLiteral("分组 %1").arg(f), true, {}};
        for (int s = 0; s < snippetsPerFolder; ++s)
            folder.snippets.append(Snippet{QUuid::createUuid(), QStringLiteral("片段 %1").arg(s),
                                           randomText(random, snippetLength), s % 50 == 0, true});
        folders.append(folder);
    }
    return folders;
}

// One folder holding a short snippet and one of 50 MB in lines of about 60 characters.
QList<SnippetFolder> oneHugeSnippet() {
    std::mt19937 random(11);
    QString text;
    text.reserve(50'000'000);
    const QString line = randomText(random, 4000);
    while (text.size() < 50'000'000)
        text += line;
    return {SnippetFolder{
        QUuid::createUuid(),
        QStringLiteral("大片段"),
        true,
        {Snippet{QUuid::createUuid(), QStringLiteral("短"), QStringLiteral("短"), false, true},
         Snippet{QUuid::createUuid(), QStringLiteral("50 MB"), text, false, true}}}};
}

struct Editor {
    QTemporaryDir dir;
    Vault vault{dir.path(), QByteArray(Vault::keyLength, 'b')};
    SnippetStore store{vault};
    SilentPrompts prompts;
    OneFile files;
    std::unique_ptr<SnippetEditorView> view;

    explicit Editor(const QList<SnippetFolder>& folders) {
        store.setFolders(folders);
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
    // The shown snippet's form (forms being replaced linger hidden until the loop turns).
    SnippetDetailView* form() const {
        for (auto* form : view->findChildren<SnippetDetailView*>())
            if (form->isVisible()) return form;
        return nullptr;
    }
    QPlainTextEdit* content() const {
        SnippetDetailView* shown = form();
        return shown ? shown->findChild<QPlainTextEdit*>(QStringLiteral("content")) : nullptr;
    }
};

Editor& editor() {
    static Editor shared(collection());
    return shared;
}

Editor& hugeSnippetEditor() {
    static Editor shared(oneHugeSnippet());
    return shared;
}

void typeA(QWidget* into) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(into, &press);
    QCoreApplication::sendEvent(into, &release);
}

// A percentile (0–1) of the samples.
double percentile(std::vector<double> samples, double rank) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(double(samples.size()) * rank))];
}

// The longest the main loop goes without turning until `done` holds. The loop sleeps between
// turns, as a window's does: a loop that spins only measures how often the machine preempts it.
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
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

// Types one character a round into `content`, each timed until the loop has settled; gives
// the times in milliseconds and reports their p50 and p99.
std::vector<double> timeKeystrokes(benchmark::State& state, Editor& e, QPlainTextEdit* content) {
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        typeA(content);
        e.settle();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        samples.push_back(seconds * 1e3);
        state.SetIterationTime(seconds);
    }
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    return samples;
}

// Keystrokes at the end of a 5,000-character snippet, each with the redraw it causes.
void BM_KeystrokeInContent(benchmark::State& state) {
    Editor& e = editor();
    const SnippetFolder& folder = e.store.folders()[folderCount / 2];
    e.view->selectFolder(folder.id);
    e.view->selectSnippet(folder.snippets[snippetsPerFolder / 2 + 1].id);
    e.settle();
    QPlainTextEdit* content = e.content();
    if (!content) {
        state.SkipWithError("no content editor");
        return;
    }
    content->setFocus();
    content->moveCursor(QTextCursor::End);
    timeKeystrokes(state, e, content);
    e.store.flushPendingSave();
}
BENCHMARK(BM_KeystrokeInContent)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();

// Selecting the 50 MB snippet until its form is painted; then the rest of it loads while the
// loop turns (longest_stall_ms, load_ms).
void BM_SelectHugeSnippet(benchmark::State& state) {
    Editor& e = hugeSnippetEditor();
    const SnippetFolder& folder = e.store.folders()[0];
    e.view->selectFolder(folder.id);
    qint64 worst = 0;
    double loadMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        e.view->selectSnippet(folder.snippets[0].id);
        e.settle();
        state.ResumeTiming();
        e.view->selectSnippet(folder.snippets[1].id);
        e.settle();
        state.PauseTiming();
        QElapsedTimer load;
        load.start();
        worst = std::max(worst, longestStall([&] { return e.form()->isContentLoaded(); }));
        loadMs = std::max(loadMs, double(load.elapsed()));
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = double(worst);
    state.counters["load_ms"] = loadMs;
}
BENCHMARK(BM_SelectHugeSnippet)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keystrokes in the middle of the loaded 50 MB snippet; then the pause after which the text
// reaches the store (handover_stall_ms: the main loop's longest stall until the store has it).
// Qt's plain-text layout measures every line of the document once when the widest line it has
// laid out gets narrower (here: when the line typed in wraps), which the p99 shows.
void BM_KeystrokeInHugeSnippet(benchmark::State& state) {
    Editor& e = hugeSnippetEditor();
    const SnippetFolder& folder = e.store.folders()[0];
    const QUuid id = folder.snippets[1].id;
    e.view->selectFolder(folder.id);
    e.view->selectSnippet(id);
    e.settle();
    longestStall([&] { return e.form()->isContentLoaded(); });
    QPlainTextEdit* content = e.content();
    if (!content) {
        state.SkipWithError("no content editor");
        return;
    }
    content->setFocus();
    QTextCursor middle = content->textCursor();
    middle.setPosition(content->document()->characterCount() / 2);
    content->setTextCursor(middle);
    e.settle();
    const qsizetype before = e.store.snippet(id)->content.size();
    const std::vector<double> samples = timeKeystrokes(state, e, content);
    const qint64 handover = longestStall(
        [&] { return e.store.snippet(id)->content.size() == before + qsizetype(samples.size()); });
    state.counters["handover_stall_ms"] = double(handover);
    if (e.store.snippet(id)->content.size() != before + qsizetype(samples.size()))
        state.SkipWithError("the typed text did not reach the store");
    e.store.flushPendingSave();
}
BENCHMARK(BM_KeystrokeInHugeSnippet)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->UseManualTime();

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
