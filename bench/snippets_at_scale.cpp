// Snippets at the import cap: a generated Clipy file of 60 MB with 56,000 snippets, and one of
// 100,000 snippets, each imported through the snippet editor, beside the same at 100 snippets.
// Each set runs in a child process of its own (`--set N`), so its memory figures start clean.
// Reported per set: a keystroke in a title and in a content until the editor has repainted,
// selecting a snippet until its form has painted, the main and the snippets menu from the hot
// key to their first paint (with the editor open), a menu search's first key and each further
// key and Backspace until the menu has repainted, and RSS before the import, loaded, after the
// menus and after the imported folders are deleted.
// Times are wall-clock medians/percentiles of repeated runs beside the main thread's own CPU
// time, which other load on a shared machine leaves alone.
#include "menu/MenuController.h"
#include "menu/MenuWidget.h"
#include "models/PasteboardType.h"
#include "storage/ClipyXML.h"
#include "support/FakeFileChooser.h"
#include "support/MenuWorld.h"
#include "ui/snippets/SnippetDetailView.h"
#include "ui/snippets/SnippetEditorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tessarin;

constexpr qint64 setBytes = 60'000'000; // the generated file's size, for the big sets
constexpr int folderCount = 40;         // the first holds a quarter of the snippets

// ---- the generated collection ----

const QString hanzi = QStringLiteral(
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
    "对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头"
    "面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向"
    "情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信"
    "北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难");
const char* const words[] = {"report", "invoice", "meeting", "password", "server", "linux",
                             "deploy", "budget",  "draft",   "hello",    "world",  "release",
                             "2024",   "v1.2",    "todo",    "shanghai", "config", "reply"};

// Mixed Chinese and Latin text of about `bytes` UTF-8 bytes.
QString mixedText(std::mt19937& random, int bytes) {
    QString text;
    int used = 0;
    while (used < bytes) {
        if (random() % 3 == 0) {
            const char* word = words[random() % std::size(words)];
            text += QLatin1String(word) + QLatin1Char(' ');
            used += int(std::strlen(word)) + 1;
        } else {
            for (int n = 2 + int(random() % 6); n > 0; --n, used += 3)
                text += hanzi[int(random() % hanzi.size())];
        }
        if (random() % 9 == 0) {
            text += QLatin1Char('\n');
            ++used;
        }
    }
    return text;
}

// 55 % Chinese titles, the rest Latin words.
QString title(std::mt19937& random, int n) {
    if (random() % 100 < 55) {
        QString t;
        for (int k = 3 + int(random() % 8); k > 0; --k)
            t += hanzi[int(random() % hanzi.size())];
        return t;
    }
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(words[random() % std::size(words)]),
             QLatin1String(words[random() % std::size(words)]))
        .arg(n);
}

// Writes the Clipy file for `count` snippets; the big sets are `setBytes` in all.
QString writeClipyFile(const QString& path, int count) {
    std::mt19937 random(36);
    const int contentBytes = count <= 100 ? 900 : int(setBytes / count) - 110;
    QList<SnippetFolder> folders;
    const int first = std::max(1, count / 4);
    for (int f = 0, made = 0; f < folderCount && made < count; ++f) {
        SnippetFolder folder;
        folder.title =
            f % 2 ? QStringLiteral("分组 %1").arg(f) : QStringLiteral("Folder %1").arg(f);
        const int size = f == 0 ? first : (count - first + folderCount - 2) / (folderCount - 1);
        for (int s = 0; s < size && made < count; ++s, ++made)
            folder.snippets.append(
                Snippet{QUuid(), title(random, made),
                        mixedText(random, contentBytes - 40 + int(random() % 80)), false, true});
        folders.append(folder);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(ClipyXML::exportFolders(folders));
    return path;
}

// ---- measuring ----

double rssMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Samples {
    std::vector<double> wall, cpu;
    void add(double w, double c) {
        wall.push_back(w);
        cpu.push_back(c);
    }
};

double percentile(std::vector<double> v, double rank) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * rank))];
}

// Runs `work`, then lets the loop deliver what it posted and repaints `paint`; gives wall and
// CPU milliseconds.
template <class Work> void timed(Samples& into, QWidget* paint, Work work) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuMs();
    work();
    QCoreApplication::sendPostedEvents();
    if (paint) paint->repaint();
    into.add(double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu);
}

void sendKey(QWidget* to, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &press);
    QCoreApplication::sendEvent(to, &release);
}

void turnLoop(int ms) {
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

struct Figures {
    std::map<std::string, double> values;
    void set(const std::string& name, double v) { values[name] = v; }
    void samples(const std::string& name, const Samples& s, bool p99 = true) {
        set(name + "_p50", percentile(s.wall, 0.5));
        set(name + (p99 ? "_p99" : "_max"), percentile(s.wall, p99 ? 0.99 : 1.0));
        set(name + "_cpu_p50", percentile(s.cpu, 0.5));
    }
};

// The time from the hot key (popUpMenu) to the end of the menu's first paint; the menu is
// closed right after that paint.
class FirstPaint : public QObject {
public:
    QElapsedTimer sinceHotKey;
    double cpuAtHotKey = 0;
    double wallMs = -1, cpuMs = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<MenuWidget*>(watched);
        if (menu && event->type() == QEvent::Paint && wallMs < 0 &&
            !qobject_cast<MenuWidget*>(menu->parentWidget())) {
            // After the paint has run: the next turn of the loop.
            QTimer::singleShot(0, menu, [this, menu] {
                if (wallMs >= 0) return;
                wallMs = double(sinceHotKey.nsecsElapsed()) / 1e6;
                cpuMs = threadCpuMs() - cpuAtHotKey;
                menu->close();
            });
        }
        return false;
    }
};

int measureSet(const QString& path) {
    bench::MenuWorld world;
    Figures figures;
    test::FakeFileChooser files;
    world.prompts.confirmAnswers.assign(1000, true);
    const qint64 fileBytes = QFileInfo(path).size();
    figures.set("file_MB", double(fileBytes) / 1e6);
    std::mt19937 random(5);
    for (int i = 0; i < 100; ++i)
        world.history.add(
            ClipContent({{{PasteboardType::plainText, mixedText(random, 200).toUtf8()}}}), 300);

    MenuController controller(world.dependencies());
    auto editor = std::make_unique<SnippetEditorView>(
        SnippetEditorView::Dependencies{world.snippets, world.prompts, &files}, 30);
    editor->resize(1000, 640);
    editor->show();
    turnLoop(100);
    FirstPaint firstPaint;
    qApp->installEventFilter(&firstPaint);
    auto hotKey = [&](MenuKind kind) {
        firstPaint.wallMs = -1;
        firstPaint.sinceHotKey.start();
        firstPaint.cpuAtHotKey = threadCpuMs();
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) m->close();
        });
        guard.start(20000);
        controller.popUpMenu(kind);
        return std::pair(firstPaint.wallMs, firstPaint.cpuMs);
    };
    // Menus and fonts once before the start, so the base holds what any run of the program has.
    hotKey(MenuKind::main);
    hotKey(MenuKind::snippets);
    turnLoop(50);
    figures.set("rss_start_MB", rssMB());

    // Import through the editor's own command.
    files.xmlAnswers.push_back(path);
    QElapsedTimer importTime;
    importTime.start();
    editor->importFromClipy();
    figures.set("import_s", double(importTime.elapsed()) / 1e3);
    world.snippets.flushPendingSave();
    turnLoop(200);
    figures.set("rss_loaded_MB", rssMB());
    // The store's own: a copy would keep every text alive past the deletion at the end.
    const QList<SnippetFolder>& folders = world.snippets.folders();
    if (folders.isEmpty()) {
        std::fprintf(stderr, "the import of %.1f MB failed: %s\n", double(fileBytes) / 1e6,
                     qPrintable(world.prompts.asked.isEmpty()
                                    ? QString()
                                    : world.prompts.asked.last().texts.join(u' ')));
        return 1;
    }

    // Selecting a snippet of a folder until its form is painted.
    Samples select;
    for (int i = 0; i < 20; ++i) {
        const SnippetFolder& folder = folders[int(random() % folders.size())];
        editor->selectFolder(folder.id);
        QCoreApplication::sendPostedEvents();
        editor->repaint();
        const QUuid id = folder.snippets[int(random() % folder.snippets.size())].id;
        timed(select, editor.get(), [&] { editor->selectSnippet(id); });
    }
    figures.samples("select_ms", select, false);

    // Keystrokes in the title and the content of a snippet in the middle of the largest folder.
    const SnippetFolder& largest = folders.first();
    editor->selectFolder(largest.id);
    editor->selectSnippet(largest.snippets[largest.snippets.size() / 2].id);
    QCoreApplication::sendPostedEvents();
    editor->repaint();
    auto* form = [&]() -> SnippetDetailView* {
        for (auto* f : editor->findChildren<SnippetDetailView*>())
            if (f->isVisible()) return f;
        return nullptr;
    }();
    auto* titleField = form->findChild<QLineEdit*>(QStringLiteral("title"));
    auto* content = form->findChild<QPlainTextEdit*>(QStringLiteral("content"));
    const int keys = fileBytes > 1'000'000 ? 60 : 200;
    Samples titleKeys, contentKeys;
    titleField->setFocus();
    titleField->end(false);
    for (int i = 0; i < keys; ++i)
        timed(titleKeys, editor.get(),
              [&] { sendKey(titleField, Qt::Key_A, QStringLiteral("a")); });
    content->setFocus();
    content->moveCursor(QTextCursor::End);
    for (int i = 0; i < keys; ++i)
        timed(contentKeys, editor.get(), [&] { sendKey(content, Qt::Key_A, QStringLiteral("a")); });
    figures.samples("title_key_ms", titleKeys);
    figures.samples("content_key_ms", contentKeys);
    world.snippets.flushPendingSave();
    turnLoop(100);

    // The hot-key menus while the editor is open.
    Samples mainMenu, snippetsMenu;
    for (int i = 0; i < 5; ++i) {
        auto [w, c] = hotKey(MenuKind::main);
        mainMenu.add(w, c);
        std::tie(w, c) = hotKey(MenuKind::snippets);
        snippetsMenu.add(w, c);
    }
    figures.samples("main_menu_ms", mainMenu, false);
    figures.samples("snippets_menu_ms", snippetsMenu, false);

    // Typing in the open status menu: the first key right after the first paint (nothing
    // gathered yet), then further keys and Backspaces.
    Samples firstKey, furtherKeys;
    const QString sessions[] = {QStringLiteral("zhong"),       QStringLiteral("report<<<<<<bj"),
                                QStringLiteral("nh wor"),      QStringLiteral("xyzq<<<<"),
                                QStringLiteral("deploy 2024"), QStringLiteral("e")};
    MenuWidget* menu = controller.statusMenu();
    for (int round = 0; round < 2; ++round) {
        for (const QString& session : sessions) {
            menu->popup(controller.prepareStatusMenu());
            QCoreApplication::sendPostedEvents();
            menu->repaint();
            bool first = true;
            for (QChar c : session) {
                timed(first ? firstKey : furtherKeys, menu, [&] {
                    if (c == QLatin1Char('<'))
                        sendKey(menu, Qt::Key_Backspace, {});
                    else if (c == QLatin1Char(' '))
                        sendKey(menu, Qt::Key_Space, c);
                    else
                        sendKey(menu, c.isLetter() ? Qt::Key_A + (c.unicode() - 'a') : c.unicode(),
                                c);
                });
                first = false;
            }
            menu->hide();
            turnLoop(20);
        }
    }
    figures.samples("search_first_key_ms", firstKey, false);
    figures.samples("search_further_key_ms", furtherKeys);
    turnLoop(100);
    figures.set("rss_after_menus_MB", rssMB());

    // Deleting the imported folders through the editor.
    QList<QUuid> imported;
    for (const SnippetFolder& folder : folders)
        imported.append(folder.id);
    QElapsedTimer deleting;
    deleting.start();
    for (const QUuid& id : imported) {
        editor->selectFolder(id);
        editor->deleteSelectedFolder();
    }
    figures.set("delete_s", double(deleting.elapsed()) / 1e3);
    world.snippets.flushPendingSave();
    turnLoop(300);
    hotKey(MenuKind::main);
    turnLoop(100);
    figures.set("rss_after_delete_MB", rssMB());

    for (const auto& [name, value] : figures.values)
        std::printf("%s=%.3f\n", name.c_str(), value);
    std::fflush(stdout);
    qApp->removeEventFilter(&firstPaint);
    return 0;
}

// ---- the report ----

std::map<std::string, double> runChild(const std::string& command) {
    std::map<std::string, double> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return values;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        const char* equals = std::strchr(line, '=');
        if (equals) values[std::string(line, size_t(equals - line))] = std::atof(equals + 1);
    }
    if (::pclose(pipe) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return values;
}

// Each set in a process of its own, its file written by another, so that neither the
// generation nor another set is part of its memory.
std::map<std::string, double> runSet(const char* self, int count) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("clipy.xml")).toStdString();
    const std::string program(self);
    runChild(program + " --write " + std::to_string(count) + " " + path);
    return runChild(program + " --set " + path);
}

int report(const char* self) {
    const int counts[] = {100, 56000, 100000};
    std::vector<std::map<std::string, double>> sets;
    for (int count : counts)
        sets.push_back(runSet(self, count));
    struct Line {
        const char* label;
        std::string a, b; // shown as "a / b"; b may be empty
        const char* goal;
    };
    const Line lines[] = {
        {"file (MB)", "file_MB", "", ""},
        {"title key → repaint p50 / p99 (ms)", "title_key_ms_p50", "title_key_ms_p99", "p99 < 16"},
        {"  main thread CPU p50 (ms)", "title_key_ms_cpu_p50", "", ""},
        {"content key → repaint p50 / p99 (ms)", "content_key_ms_p50", "content_key_ms_p99",
         "p99 < 16"},
        {"select a snippet p50 / max (ms)", "select_ms_p50", "select_ms_max", "< 50"},
        {"main menu hot key → paint p50 / max (ms)", "main_menu_ms_p50", "main_menu_ms_max",
         "< 50"},
        {"snippets menu hot key → paint p50 / max", "snippets_menu_ms_p50", "snippets_menu_ms_max",
         "< 50"},
        {"  main thread CPU p50 (ms)", "snippets_menu_ms_cpu_p50", "", ""},
        {"search first key p50 / max (ms)", "search_first_key_ms_p50", "search_first_key_ms_max",
         "< 50"},
        {"search further key/Backspace p50 / p99", "search_further_key_ms_p50",
         "search_further_key_ms_p99", "p99 < 16"},
        {"  main thread CPU p50 (ms)", "search_further_key_ms_cpu_p50", "", ""},
        {"import (s)", "import_s", "", ""},
        {"deleting the folders (s)", "delete_s", "", ""},
        {"RSS before the import (MB)", "rss_start_MB", "", ""},
        {"RSS loaded (MB)", "rss_loaded_MB", "", "≤ start + 2 × file"},
        {"RSS after the menus (MB)", "rss_after_menus_MB", "", ""},
        {"RSS after deleting the folders", "rss_after_delete_MB", "", "≤ start + 64"},
    };
    auto cell = [](const std::map<std::string, double>& set, const Line& line) {
        auto value = [&](const std::string& name) {
            const auto found = set.find(name);
            return found == set.end() ? std::string("?")
                                      : QString::number(found->second, 'f', 1).toStdString();
        };
        return line.b.empty() ? value(line.a) : value(line.a) + " / " + value(line.b);
    };
    std::printf("%-44s %16s %16s %16s   %s\n", "snippets", "100", "56,000", "100,000", "goal");
    for (const Line& line : lines)
        std::printf("%-44s %16s %16s %16s   %s\n", line.label, cell(sets[0], line).c_str(),
                    cell(sets[1], line).c_str(), cell(sets[2], line).c_str(), line.goal);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        writeClipyFile(QString::fromLocal8Bit(argv[3]), std::atoi(argv[2]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--set") == 0) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform's notes on every menu (no keyboard grab there).
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtWarningMsg && type != QtInfoMsg)
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
        QApplication app(argc, argv);
        return measureSet(QString::fromLocal8Bit(argv[2]));
    }
    return report(argv[0]);
}
