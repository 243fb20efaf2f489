/*
 * Runs ClipboardMonitor, X11Pasteboard and EwmhWorkspace against a live X display. Other processes
 * supply the input: xclip, or this same test binary started again with environment variables,
 * which copy, offer several formats or show windows. Each test gets a fresh fixture with a
 * temporary directory, a settings file, a pasteboard, a workspace and a monitor. Whatever the
 * monitor reports through onCapture is collected in `captured`. Tests wait on conditions with
 * waitUntil rather than fixed sleeps where they can. A copy that must not be recorded is proved by
 * a later copy that must be. The last tests cover window activation and finding desktop entries by
 * window class.
 */
#include "menu/MenuWidget.h"
#include "models/AppSettings.h"
#include "models/PasteboardType.h"
#include "models/Snippet.h"
#include "platform/x11/EwmhWorkspace.h"
#include "platform/x11/X11Pasteboard.h"
#include "seams/PasteboardContent.h"
#include "services/ClipboardMonitor.h"
#include "services/PasteService.h"
#include "storage/HistoryStore.h"
#include "storage/Vault.h"
#include "support/ChildProcesses.h"
#include "support/DesktopSupport.h"
#include "support/FakeKeyInjector.h"
#include "support/FakePrompts.h"
#include "support/ImageFixtures.h"
#include "support/ReadWhileServing.h"
#include "support/StorageTestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRasterWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace tessarin;
using namespace tessarin::test;
namespace PT = PasteboardType;
using namespace std::chrono_literals;

// Other processes that copy or show windows; each is ended by its own PID.
class OtherPrograms {
public:
    // Only a reference to the directory is kept. The fixture declares dir before others, so the
    // directory is built first and removed last.
    explicit OtherPrograms(const QTemporaryDir& dir) : dir_(dir) {}

    QProcess& xclip(const QString& mime, const QByteArray& data) {
        const QString file = writeFile(data);
        // The data goes through a file given to -i. With -quiet, xclip stays in the foreground
        // serving the selection, and processes_ keeps it so it can be ended later.
        return processes_.start(QStringLiteral("xclip"),
                                {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                 QStringLiteral("clipboard"), QStringLiteral("-t"), mime,
                                 QStringLiteral("-i"), file});
    }

    // Several MIME types offered at once by another Qt program.
    QProcess& offer(const QList<std::pair<QString, QByteArray>>& formats) {
        QByteArray spec;
        for (const auto& [mime, data] : formats)
            spec += mime.toLatin1() + '\t' + writeFile(data).toLocal8Bit() + '\n';
        return startSelf(writeFile(spec), QStringLiteral("Other"));
    }

    QProcess& window(const QString& windowClass) {
        // The literal "window" replaces a spec file's path, so the child shows a window under the
        // given class instead of offering data.
        return startSelf(QStringLiteral("window"), windowClass);
    }

private:
    QString writeFile(const QByteArray& data) {
        // Names are numbered from 1 by the pre-increment, so no two calls in one fixture write the
        // same file.
        const QString path = dir_.filePath(QStringLiteral("data-%1").arg(++files_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    QProcess& startSelf(const QString& spec, const QString& windowClass) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSARIN_TEST_OFFER"), spec);
        env.insert(QStringLiteral("TESSARIN_TEST_CLASS"), windowClass);
        QProcess& p = processes_.start(QCoreApplication::applicationFilePath(), {}, env);
        // The child's first output is taken as the sign that it is ready, with up to 15 s allowed.
        // A failure here is only an EXPECT, so the test carries on.
        EXPECT_TRUE(p.waitForReadyRead(15000)) << "the other program did not come up";
        return p;
    }

    const QTemporaryDir& dir_;
    int files_ = 0;
    ChildProcesses processes_;
};

// The clipboard's text as another program reads it.
QByteArray readFromOutside() {
    return readWhileServing(
        QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

class CaptureDesktopTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The settings live in the temporary directory, so every test starts from an empty INI file.
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    OtherPrograms others{dir};
    std::unique_ptr<X11Pasteboard> board;
    std::unique_ptr<EwmhWorkspace> workspace;
    std::unique_ptr<ClipboardMonitor> monitor;
    QList<ClipContent> captured;

    void SetUp() override { startMonitor(); }

    void startMonitor() {
        board = std::make_unique<X11Pasteboard>();
        workspace = std::make_unique<EwmhWorkspace>();
        // No poll would come in time: every capture here comes from the clipboard's own events.
        monitor = std::make_unique<ClipboardMonitor>(settings, *board, *workspace, nullptr, 1h);
        // Some tests replace this callback, and with it the collection into `captured`.
        monitor->onCapture = [this](const ClipContent& c) { captured.append(c); };
        monitor->start();
    }

    bool frontmostIs(const QString& windowClass, int limit = 10000) {
        return waitUntil(
            [&] {
                const auto front = workspace->frontmostApplication();
                return front && front->bundleIdentifier == windowClass;
            },
            limit);
    }

    // Waits until the monitor has looked at a change made after `before`.
    void waitUntilSeen(qint64 before) {
        // Two steps: first the board must report a change beyond `before`, then the monitor's own
        // count must catch up with the board's current one.
        ASSERT_TRUE(waitUntil([&] { return board->changeCount() > before; }));
        ASSERT_TRUE(waitUntil([&] { return monitor->lastChangeCount() == board->changeCount(); }));
    }

    // A copy that must not be recorded, followed by one that must: the second proves the
    // monitor was running and had looked at the first.
    void expectNotRecorded(const std::function<void()>& copy) {
        const qint64 before = board->changeCount();
        const qsizetype capturedBefore = captured.size();
        copy();
        ASSERT_NO_FATAL_FAILURE(waitUntilSeen(before));
        // Proof of life: if the monitor had stopped, or had not yet looked at the first copy, this
        // second copy would not arrive as the one new capture.
        others.xclip(QStringLiteral("UTF8_STRING"), "proof of life");
        ASSERT_TRUE(waitUntil([&] { return captured.size() > capturedBefore; }));
        // Exactly one capture may follow the skipped copy, and it must be the proof, not the
        // skipped content.
        EXPECT_EQ(captured.size(), capturedBefore + 1);
        EXPECT_EQ(captured.last().plainText(), QStringLiteral("proof of life"));
    }

    bool captures() {
        // Succeeds only when exactly one capture has arrived by the time the first one is seen;
        // any extra capture fails the check.
        return waitUntil([&] { return !captured.isEmpty(); }) && captured.size() == 1;
    }
};

TEST_F(CaptureDesktopTest, PlainTextIsCapturedWithItsTitle) {
    others.xclip(QStringLiteral("UTF8_STRING"), "  Hello, 世界 \n\n second line ");
    ASSERT_TRUE(captures());
    const ClipContent& c = captured.first();
    EXPECT_EQ(c.kind(), ClipKind::text);
    // The title drops leading and trailing spaces, and the run of two newlines collapses into one
    // ⏎. The input "Hello, 世界 " + "\n\n" + " second line" becomes "Hello, 世界 ⏎ second line", with
    // the spaces around the break kept.
    EXPECT_EQ(c.title(), QStringLiteral("Hello, 世界 \u23CE second line"));
}

TEST_F(CaptureDesktopTest, ACopyIsOnDiskWithoutAnyTimer) {
    const QString folder = dir.filePath(QStringLiteral("data"));
    Vault vault(folder, testKey());
    HistoryStore history(vault);
    const QString index = folder + QStringLiteral("/history/index.enc");
    // Each capture is written straight into the vault's history. The test passes once index.enc
    // exists, with no flush timer involved.
    monitor->onCapture = [&](const ClipContent& c) { history.add(c, 300); };
    QElapsedTimer clock;
    clock.start();
    others.xclip(QStringLiteral("UTF8_STRING"), "straight to disk");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(index); }));
    std::printf("copy to index on disk: %lld ms\n", static_cast<long long>(clock.elapsed()));
    ASSERT_EQ(history.records().size(), 1);
    EXPECT_EQ(history.records()[0].title, QStringLiteral("straight to disk"));
}

TEST_F(CaptureDesktopTest, ACopyInOurOwnTextFieldIsRecordedAndCancelsAPendingSecretClear) {
    settings.setPastesAutomatically(false);
    settings.setSecretClearSeconds(5);
    test::FakeKeyInjector keys;
    test::FakePrompts prompts;
    // One "second" of the clear delay lasts 100 ms here.
    PasteService service({settings, *board, *workspace, keys, prompts, *monitor, [] {}, {}},
                         nullptr, PasteTiming{1200ms, 20ms, 40ms, 100ms});
    Snippet secret;
    secret.content = QStringLiteral("hunter2");
    secret.isSecret = true;
    service.paste(secret, std::nullopt);
    QTest::qWait(100); // published

    QLineEdit field;
    field.setText(QStringLiteral("typed in our own window"));
    field.selectAll();
    // A copy made inside this process must still be recorded. It replaces the secret, and the
    // clear that was pending must then leave it alone.
    field.copy();
    ASSERT_TRUE(captures());
    EXPECT_EQ(captured.first().plainText(), QStringLiteral("typed in our own window"));
    EXPECT_EQ(board->plainText(), QStringLiteral("typed in our own window"));

    // Well past the clear: the copy is still there for other programs.
    QTest::qWait(800);
    EXPECT_EQ(readFromOutside(), "typed in our own window");
    EXPECT_EQ(captured.size(), 1);
}

TEST_F(CaptureDesktopTest, PngBesideAHugeTiffIsCapturedAsThePng) {
    const QByteArray png = test::encodedImage(64, 36);
    // Far beyond the size limit, as Qt programs offer a screenshot's TIFF.
    const QByteArray tiff(11 * 1024 * 1024, 't');
    others.offer({{QStringLiteral("image/png"), png}, {QStringLiteral("image/tiff"), tiff}});
    ASSERT_TRUE(captures());
    const ClipContent& c = captured.first();
    EXPECT_EQ(c.kind(), ClipKind::image);
    // The clip holds a single item with only the PNG representation; the oversized TIFF is
    // dropped.
    EXPECT_EQ(c.items(), (QList<ClipContent::Item>{{{PT::png, png}}}));
}

TEST_F(CaptureDesktopTest, AnOwnerThatNeverAnswersFreezesNothing) {
    QElapsedTimer clock;
    qint64 last = 0, longestStall = 0;
    QTimer ticker;
    // Ticks every 10 ms and records the longest gap between ticks. Any blocking wait on the silent
    // owner would show as a long gap.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, clock.elapsed() - last);
        last = clock.elapsed();
    });
    const qint64 before = board->changeCount();
    OtherClient silent;
    clock.start();
    ticker.start(10);
    // The silent client takes the clipboard and never answers, so the monitor's request for the
    // offered types gets no reply.
    silent.ownClipboardWithoutAnswering();
    // While the owner is being asked for its types, a menu opens at once.
    QTest::qWait(200);
    MenuWidget menu;
    MenuItem item;
    item.title = QStringLiteral("1. entry");
    menu.setItems({item});
    QElapsedTimer opening;
    opening.start();
    menu.popup(QPoint(100, 100));
    // Up to 5 s for the menu to appear; the timing bound itself is checked below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 5000));
    const qint64 openedIn = opening.elapsed();
    menu.hide();
    // The owner is given up on; the change counts, and nothing is recorded.
    ASSERT_TRUE(waitUntil([&] { return board->changeCount() > before; }));
    ticker.stop();
    std::printf("menu opened in %lld ms; longest stall of the event loop %lld ms\n",
                static_cast<long long>(openedIn), static_cast<long long>(longestStall));
    // Far below the one second the owner is waited for (the bounds are loose for
    // instrumented builds on busy machines).
    EXPECT_LT(openedIn, 500);
    EXPECT_LT(longestStall, 500);
    EXPECT_TRUE(captured.isEmpty());
    // The next copy is read as usual.
    others.xclip(QStringLiteral("UTF8_STRING"), "after the silent one");
    ASSERT_TRUE(captures());
    EXPECT_EQ(captured.first().plainText(), QStringLiteral("after the silent one"));
}

TEST_F(CaptureDesktopTest, TextWithHtmlIsRichText) {
    others.offer({{QStringLiteral("text/html"), "<b>bold</b> move"},
                  {QStringLiteral("text/plain"), "bold move"}});
    ASSERT_TRUE(captures());
    const ClipContent& c = captured.first();
    EXPECT_EQ(c.kind(), ClipKind::richText);
    EXPECT_EQ(c.title(), QStringLiteral("bold move"));
    // The HTML bytes are kept exactly as offered, while the title comes from the plain-text
    // version.
    EXPECT_EQ(c.representation(PT::html), QByteArray("<b>bold</b> move"));
}

TEST_F(CaptureDesktopTest, PngIsAnImageWithItsSize) {
    const QByteArray image = test::encodedImage(37, 21);
    others.xclip(QStringLiteral("image/png"), image);
    ASSERT_TRUE(captures());
    const ClipContent& c = captured.first();
    EXPECT_EQ(c.kind(), ClipKind::image);
    // The image title is built from the decoded pixel size, 37 by 21 here.
    EXPECT_EQ(c.title(), QStringLiteral("图片 37\u00D721"));
    EXPECT_EQ(c.representation(PT::png), image);
}

TEST_F(CaptureDesktopTest, LargeImageCrossesTheSelectionBothWays) {
    // Far above one X request: the data travels in increments both ways.
    QByteArray large = test::encodedImage(1200, 900);
    // 3 MiB of filler after the PNG bytes makes the data far larger than one X request. Equality
    // is then checked byte for byte.
    large.append(QByteArray(3 * 1024 * 1024, '\x7f'));
    others.xclip(QStringLiteral("image/png"), large);
    ASSERT_TRUE(captures());
    EXPECT_EQ(captured.first().representation(PT::png), large);

    writeClipContent(*board, captured.first(), false);
    // Marks the write back as already seen, so the monitor does not capture it a second time.
    monitor->setLastChangeCount(board->changeCount());
    QProcess reader;
    reader.start(QStringLiteral("xclip"),
                 {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                  QStringLiteral("-t"), QStringLiteral("image/png")});
    QByteArray read;
    ASSERT_TRUE(waitUntil([&] {
        // The output is drained while xclip runs, and once more after it exits, so everything it
        // wrote is collected.
        read += reader.readAllStandardOutput();
        return reader.state() == QProcess::NotRunning;
    }));
    read += reader.readAllStandardOutput();
    EXPECT_EQ(read.size(), large.size());
    EXPECT_TRUE(read == large);
}

TEST_F(CaptureDesktopTest, UriListOfTwoFilesIsAFileClip) {
    others.xclip(QStringLiteral("text/uri-list"),
                 "file:///home/user/Report%202026.pdf\r\nfile:///tmp/notes.txt\r\n");
    ASSERT_TRUE(captures());
    const ClipContent& c = captured.first();
    EXPECT_EQ(c.kind(), ClipKind::file);
    EXPECT_EQ(c.items().size(), 2);
    // %20 is decoded to a space, and the titles of the two files are joined by ", ".
    EXPECT_EQ(c.title(), QStringLiteral("Report 2026.pdf, notes.txt"));
}

TEST_F(CaptureDesktopTest, PasswordManagerHintIsNotCaptured) {
    expectNotRecorded([&] {
        // The same text is offered alongside the password-manager hint type; the hint alone must
        // keep it out of the history.
        others.offer({{QStringLiteral("text/plain"), "hunter2"},
                      {QStringLiteral("x-kde-passwordManagerHint"), "secret"}});
    });
    for (const ClipContent& c : captured)
        EXPECT_NE(c.plainText(), QStringLiteral("hunter2"));
}

TEST_F(CaptureDesktopTest, CopyWhilePasswordManagerIsFrontIsNotCaptured) {
    QProcess& keepass = others.window(QStringLiteral("KeePassXC"));
    ASSERT_TRUE(frontmostIs(QStringLiteral("KeePassXC")));
    // The frontmost application is identified by the started child's PID, not only by its window
    // class.
    EXPECT_EQ(workspace->frontmostApplication()->processIdentifier, keepass.processId());

    const qint64 before = board->changeCount();
    others.xclip(QStringLiteral("UTF8_STRING"), "master password");
    ASSERT_NO_FATAL_FAILURE(waitUntilSeen(before));
    ChildProcesses::end(keepass);
    // Ending the window and waiting until it is no longer front makes the next copy a normal one.
    ASSERT_TRUE(waitUntil([&] { return !frontmostIs(QStringLiteral("KeePassXC"), 0); }));
    others.xclip(QStringLiteral("UTF8_STRING"), "after");
    ASSERT_TRUE(captures());
    const ClipContent& c = captured.first();
    // "after" being the first and only capture shows that "master password" was skipped.
    EXPECT_EQ(c.plainText(), QStringLiteral("after"));
}

TEST_F(CaptureDesktopTest, OwnWriteMarkedAsSeenIsNotCapturedAndReachesOthers) {
    expectNotRecorded([&] {
        board->clearContents();
        board->writeItems({{{PT::plainText, "from history"}, {PT::html, "<i>from history</i>"}}});
        // Setting the last change count to the board's own count marks this write as seen, so it
        // is not captured.
        monitor->setLastChangeCount(board->changeCount());
    });
    // The capture above replaced our offer; write again and read it from another process.
    board->clearContents();
    board->setString(QStringLiteral("read me"), PT::plainText);
    monitor->setLastChangeCount(board->changeCount());
    const qint64 count = board->changeCount();
    const auto readByOther = [] {
        QProcess reader;
        reader.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                               QStringLiteral("clipboard"), QStringLiteral("-t"),
                                               QStringLiteral("text/plain")});
        // Our event loop must run to answer the reader.
        if (!waitUntil([&] { return reader.state() == QProcess::NotRunning; })) return QByteArray();
        return reader.readAllStandardOutput();
    };
    // Our claim on the selection reaches the X server with the next flush of our connection;
    // a reader that asks before that still gets the previous owner's text.
    QByteArray read;
    // The read is repeated until our newly written text arrives, because an early reader still
    // gets the previous owner's text.
    EXPECT_TRUE(waitUntil([&] { return (read = readByOther()) == "read me"; }))
        << read.toStdString();
    // Answering another program's read does not count as a clipboard change.
    EXPECT_EQ(board->changeCount(), count);
    // Only the proof-of-life copy has been recorded so far.
    EXPECT_EQ(captured.size(), 1);

    // Our own clear counts once, also when the X server reports the selection gone.
    board->clearContents();
    // The flush sends the clear to the X server now, before the next owner appears.
    board->flush();
    monitor->setLastChangeCount(board->changeCount());
    const qint64 cleared = board->changeCount();
    others.xclip(QStringLiteral("UTF8_STRING"), "after the clear");
    ASSERT_TRUE(waitUntil([&] { return captured.size() == 2; }));
    // Only the xclip copy adds to the count; the server reporting our cleared selection as gone
    // adds nothing more.
    EXPECT_EQ(board->changeCount(), cleared + 1);
}

TEST_F(CaptureDesktopTest, ContentPresentBeforeStartIsNotCaptured) {
    // The monitor goes before the board it refers to. The copy below then happens while nothing of
    // ours is watching.
    monitor.reset();
    board.reset();
    others.xclip(QStringLiteral("UTF8_STRING"), "old news");
    // Waits until the copy is really on the clipboard, so the content exists before the monitor
    // starts.
    ASSERT_TRUE(waitUntil(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("old news"); }));
    startMonitor();
    // The new board sees the old content, but it is not captured; the first capture is "fresh".
    EXPECT_EQ(board->plainText(), QStringLiteral("old news"));
    others.xclip(QStringLiteral("UTF8_STRING"), "fresh");
    ASSERT_TRUE(captures());
    const ClipContent& c = captured.first();
    EXPECT_EQ(c.plainText(), QStringLiteral("fresh"));
}

TEST_F(CaptureDesktopTest, ActivateBringsTheRememberedWindowBack) {
    others.window(QStringLiteral("FirstApp"));
    ASSERT_TRUE(frontmostIs(QStringLiteral("FirstApp")));
    // A copy of the first application is taken while it is front, before the second window covers
    // it.
    const RunningApplication first = *workspace->frontmostApplication();
    others.window(QStringLiteral("SecondApp"));
    ASSERT_TRUE(frontmostIs(QStringLiteral("SecondApp")));
    EXPECT_FALSE(workspace->frontmostApplication()->isSameApplication(first));
    workspace->activate(first);
    EXPECT_TRUE(waitUntil([&] {
        const auto front = workspace->frontmostApplication();
        return front && front->isSameApplication(first);
    }));
    // currentApplication() stands for this process, not for the window that was just activated.
    EXPECT_EQ(workspace->currentApplication().processIdentifier,
              QCoreApplication::applicationPid());
}

TEST_F(CaptureDesktopTest, ActivateSelfTakesTheFocusBack) {
    QRasterWindow own;
    own.resize(120, 80);
    own.show();
    // The test's own window shows up under the application's name as its window class.
    ASSERT_TRUE(frontmostIs(QCoreApplication::applicationName()));
    others.window(QStringLiteral("SomeoneElse"));
    ASSERT_TRUE(frontmostIs(QStringLiteral("SomeoneElse")));
    workspace->activateSelf();
    EXPECT_TRUE(waitUntil([&] {
        const auto front = workspace->frontmostApplication();
        return front && front->isSameApplication(workspace->currentApplication());
    }));
}

TEST_F(CaptureDesktopTest, ApplicationsAreFoundByWindowClass) {
    const QString folder = QDir::homePath() + QStringLiteral("/.local/share/applications");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/org.example.Notes.desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Notes\nStartupWMClass=ExampleNotes\n");
    file.close();
    // A desktop entry is found by its StartupWMClass and also by its file's base name. An unknown
    // class gives nullopt.
    EXPECT_EQ(workspace->urlForApplication(QStringLiteral("ExampleNotes")), file.fileName());
    EXPECT_EQ(workspace->urlForApplication(QStringLiteral("org.example.Notes")), file.fileName());
    EXPECT_EQ(workspace->urlForApplication(QStringLiteral("NoSuchApp")), std::nullopt);
}

} // namespace
