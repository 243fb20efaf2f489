// Type-to-find in the open main menu: 300 history entries whose titles are 200 mixed Chinese
// and Latin characters, 1,000 snippets in 50 folders. Each keystroke of a few typed queries is
// timed from the key to the end of the menu's first paint (the menu gathers what it searches
// after it has been painted, while the user reads it). Targets: p99 < 16 ms per keystroke;
// folding and pinyin lookup of a 200-character title < 20 µs; the search index < 2 MiB.
#include "menu/MenuController.h"
#include "menu/MenuWidget.h"
#include "models/PasteboardType.h"
#include "models/Snippet.h"
#include "services/MenuSearch.h"
#include "services/MenuSearchIndex.h"
#include "support/BenchMain.h"
#include "support/MenuWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <random>

namespace {

using namespace tessarin;

const QString hanzi = QStringLiteral(
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
    "对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头"
    "面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向"
    "情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信"
    "北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难");
const char* const words[] = {"report", "invoice", "meeting", "password", "server",
                             "linux",  "deploy",  "budget",  "draft",    "hello",
                             "world",  "release", "2024",    "v1.2",     "https://example.org/a",
                             "todo",   "shanghai"};

QString mixedText(std::mt19937& random, int length) {
    QString text;
    while (text.size() < length) {
        if (random() % 3 == 0) {
            text += QString::fromLatin1(words[random() % std::size(words)]) + QLatin1Char(' ');
        } else {
            for (int n = 2 + int(random() % 6); n > 0; --n)
                text += hanzi[int(random() % hanzi.size())];
        }
    }
    return text.left(length);
}

struct World : bench::MenuWorld {
    World() {
        std::mt19937 random(25);
        for (int i = 0; i < 300; ++i) {
            const QByteArray text = mixedText(random, 200).toUtf8();
            history.add(ClipContent({{{PasteboardType::plainText, text}}}), 300);
        }
        for (int f = 0; f < 50; ++f) {
            const QUuid folder = snippets.addFolder(QStringLiteral("分组 %1").arg(f));
            for (int s = 0; s < 20; ++s) {
                Snippet snippet;
                snippet.title = mixedText(random, 12);
                snippet.content = mixedText(random, 120);
                snippet.isSecret = s % 7 == 3;
                snippets.addSnippet(snippet, folder);
            }
        }
        snippets.flushPendingSave();
    }
    static World& shared() {
        static World world;
        return world;
    }
};

void BM_FoldAndLookUpTitle200(benchmark::State& state) {
    std::mt19937 random(7);
    const QString title = mixedText(random, 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(SearchText(title));
    state.SetLabel("target < 20 us");
}
BENCHMARK(BM_FoldAndLookUpTitle200)->Unit(benchmark::kMicrosecond);

void BM_MatchQueryAgainstTitle200(benchmark::State& state) {
    std::mt19937 random(7);
    const SearchText title(mixedText(random, 200));
    const SearchQuery query(QStringLiteral("zhong report"));
    for (auto _ : state)
        benchmark::DoNotOptimize(query.matches({&title}));
}
BENCHMARK(BM_MatchQueryAgainstTitle200)->Unit(benchmark::kMicrosecond);

void sendKey(QWidget* to, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &press);
}

// What an open main menu searches, gathered after its first paint, and the memory it holds
// while the menu is open (with the pinyin table's pages it touches: target < 2 MiB).
void BM_GatherSearchIndex(benchmark::State& state) {
    World& world = World::shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MenuSearchIndex(world.history.records(), world.snippets.folders()).size());
    const std::size_t before = ::mallinfo2().uordblks;
    const MenuSearchIndex index(world.history.records(), world.snippets.folders());
    state.counters["index_MiB"] = double(::mallinfo2().uordblks - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_GatherSearchIndex)->Unit(benchmark::kMillisecond);

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct KeyTime {
    double wallMs;
    double cpuMs; // the main thread's own work, which other load on the machine leaves alone
};

// Opens the status menu, types the keys, closes it; returns each key's time to first paint.
// Like a person, it looks at the menu for a moment before the first key, time in which the
// menu gathers what it searches (BM_GatherSearchIndex).
std::vector<KeyTime> typeInOpenMenu(MenuController& controller, const QString& keys) {
    std::vector<KeyTime> times;
    MenuWidget* menu = controller.statusMenu();
    menu->popup(controller.prepareStatusMenu());
    QElapsedTimer reading;
    reading.start();
    while (reading.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (QChar c : keys) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        if (c == QLatin1Char('<'))
            sendKey(menu, Qt::Key_Backspace, {});
        else
            sendKey(menu, c.isLetter() ? Qt::Key_A + (c.unicode() - 'a') : c.unicode(), c);
        menu->repaint();
        times.push_back({double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu});
    }
    menu->hide();
    QCoreApplication::processEvents();
    return times;
}

void BM_KeystrokeToFirstPaint(benchmark::State& state) {
    World& world = World::shared();
    MenuController controller(world.dependencies());
    const QString sessions[] = {QStringLiteral("nihao"),    QStringLiteral("report<<<<<<bj"),
                                QStringLiteral("zg rep"),   QStringLiteral("/2024"),
                                QStringLiteral("shanghai"), QStringLiteral("e")};
    // The first pass draws many characters for the first time in this process (their glyphs
    // are rendered once, then cached): reported on its own, the keys after it are the target.
    double coldMs = 0;
    for (const QString& keys : sessions)
        for (const KeyTime& key : typeInOpenMenu(controller, keys))
            coldMs = std::max(coldMs, key.wallMs);
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        for (const QString& keys : sessions) {
            for (const KeyTime& key : typeInOpenMenu(controller, keys)) {
                wall.push_back(key.wallMs);
                cpu.push_back(key.cpuMs);
            }
        }
    }
    auto p99 = [](std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    };
    state.counters["cpu_p99_ms"] = p99(cpu);
    state.counters["p99_ms"] = p99(wall);
    state.counters["p50_ms"] = wall[wall.size() / 2];
    state.counters["max_ms"] = wall.back();
    state.counters["keys"] = double(wall.size());
    state.counters["first_pass_max_ms"] = coldMs;
    state.SetLabel("target p99 < 16 ms");
}
BENCHMARK(BM_KeystrokeToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv, bench::Application::widgets);
}
