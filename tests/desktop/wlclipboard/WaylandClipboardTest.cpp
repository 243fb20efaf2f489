// The clipboard of Wayland desktops, with the backend the program chooses and the real
// monitor: through data-control under sway, through XWayland under GNOME's mutter (which
// has no data-control). Other programs are wl-clipboard's and this binary again, as the
// program writing a secret snippet.
#include "models/AppSettings.h"
#include "models/PasteboardType.h"
#include "models/Snippet.h"
#include "platform/SystemPasteboard.h"
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/x11/EwmhWorkspace.h"
#include "platform/x11/X11Pasteboard.h"
#include "services/ClipboardMonitor.h"
#include "services/PasteService.h"
#include "support/ChildProcesses.h"
#include "support/DesktopSupport.h"
#include "support/FakeKeyInjector.h"
#include "support/FakePrompts.h"
#include "support/FakeWorkspace.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;
namespace PT = PasteboardType;

constexpr char secretVariable[] = "TESSARIN_TEST_SECRET_SNIPPET";

bool underSway() {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("sway");
}

// The MIME types of the selection as a Wayland program sees them.
QStringList waylandTypes() {
    return runProgram(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")})
        .split(u'\n', Qt::SkipEmptyParts);
}

class WaylandClipboardTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    std::unique_ptr<Pasteboard> board = systemPasteboard();
    EwmhWorkspace workspace;
    // No poll would come in time: every capture comes from the clipboard's own events.
    ClipboardMonitor monitor{settings, *board, workspace, nullptr, 1h};
    QList<ClipContent> captured;
    ChildProcesses programs;

    void SetUp() override {
        monitor.onCapture = [this](const ClipContent& c) { captured.append(c); };
        monitor.start();
    }

    // wl-copy serves the text until someone else copies or it is ended.
    QProcess& wlCopy(const QString& text) {
        return programs.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), text});
    }

    // Waits until the monitor has looked at a change made after `before`.
    bool seenAfter(qint64 before) {
        return waitUntil([&] { return board->changeCount() > before; }) &&
               waitUntil([&] { return monitor.lastChangeCount() == board->changeCount(); });
    }

    bool recorded(const QString& text) {
        return waitUntil([&] {
            return std::any_of(captured.cbegin(), captured.cend(),
                               [&](const ClipContent& c) { return c.plainText() == text; });
        });
    }
};

TEST_F(WaylandClipboardTest, TheBackendFitsTheCompositor) {
    if (underSway())
        EXPECT_NE(dynamic_cast<DataControlPasteboard*>(board.get()), nullptr);
    else
        EXPECT_NE(dynamic_cast<X11Pasteboard*>(board.get()), nullptr);
}

TEST_F(WaylandClipboardTest, AWlCopyIsRecorded) {
    const QString text = QStringLiteral("from a Wayland program, 世界 ") +
                         qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    wlCopy(text);
    ASSERT_TRUE(recorded(text));
    EXPECT_EQ(captured.last().kind(), ClipKind::text);
}

TEST_F(WaylandClipboardTest, ASecretSnippetIsListedWithItsMarkerAndNeverRecorded) {
    const QString secret = QStringLiteral("s3cret-%1").arg(QCoreApplication::applicationPid());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(secretVariable), secret);
    QProcess& writer = programs.start(QCoreApplication::applicationFilePath(),
                                      {QStringLiteral("--gtest_filter=SecretSnippetWriter.*"),
                                       QStringLiteral("--gtest_also_run_disabled_tests")},
                                      env);
    QByteArray output;
    ASSERT_TRUE(waitUntil([&] {
        output += writer.readAllStandardOutput();
        return output.contains("written");
    })) << "the writer did not write";
    ASSERT_TRUE(waitUntil([&] {
        return board->types().contains(PT::kdePasswordManagerHint) &&
               monitor.lastChangeCount() == board->changeCount();
    })) << board->types().join(u' ').toStdString();
    // Other tools see the marker beside the text, in one offer.
    const QStringList offered = waylandTypes();
    EXPECT_TRUE(offered.contains(QStringLiteral("x-kde-passwordManagerHint")))
        << offered.join(u' ').toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("text/plain;charset=utf-8")));
    EXPECT_EQ(runProgram(QStringLiteral("wl-paste"),
                         {QStringLiteral("--no-newline"), QStringLiteral("--type"),
                          QStringLiteral("x-kde-passwordManagerHint")}),
              QStringLiteral("secret"));
    ASSERT_TRUE(waitUntil([&] { return monitor.knowsConcealedText(secret); }));

    // The owner goes. GNOME's compositor offers its text again, alone; sway leaves nothing.
    const qint64 whileOwned = board->changeCount();
    ChildProcesses::end(writer);
    ASSERT_TRUE(seenAfter(whileOwned));
    if (!underSway()) {
        // mutter may first report the owner gone and announce the text again a moment later.
        EXPECT_TRUE(waitUntil([&] { return board->types() == QStringList{PT::plainText}; }))
            << board->types().join(u' ').toStdString();
        EXPECT_EQ(board->plainText(), secret);
    }

    // A later copy is recorded: the monitor was looking all along.
    wlCopy(QStringLiteral("proof of life"));
    ASSERT_TRUE(recorded(QStringLiteral("proof of life")));
    for (const ClipContent& c : captured)
        EXPECT_NE(c.plainText(), secret);
}

// The program writing a secret snippet: a helper, not a test, run by the test above as a child
// process of its own.
TEST(SecretSnippetWriter, DISABLED_WritesAndServesUntilEnded) {
    const QString secret = qEnvironmentVariable(secretVariable);
    if (secret.isEmpty()) GTEST_FAIL() << "run as another program only";
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    AppSettings settings(defaults);
    settings.setPastesAutomatically(false);
    // Not cleared while the test looks.
    settings.setSecretClearSeconds(AppSettings::secretClearSecondsRange.upper);
    const auto board = systemPasteboard();
    FakeWorkspace workspace;
    FakeKeyInjector keys;
    FakePrompts prompts;
    ClipboardMonitor monitor(settings, *board, workspace);
    PasteService paste({settings, *board, workspace, keys, prompts, monitor, {}, {}});
    paste.paste(Snippet{QUuid::createUuid(), QStringLiteral("password"), secret, true, true},
                std::nullopt);
    QTest::qWait(100);
    std::puts("written");
    std::fflush(stdout);
    QTest::qWait(60000);
}

} // namespace
