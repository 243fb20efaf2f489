// The real program, started as a child process, driven as a user drives it: copies made by
// xclip, keys pressed with xdotool, pastes landing in another program's text field.
#include "models/Snippet.h"
#include "models/SnippetFolder.h"
#include "storage/SnippetStore.h"
#include "support/DesktopSupport.h"
#include "support/TessarinProcess.h"
#include "support/WindowSearch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

using namespace tessarin;
using namespace tessarin::test;

// The clipboard's text as another program reads it; empty when there is none.
QString clipboardText() {
    return runProgram(QStringLiteral("xclip"), {QStringLiteral("-selection"),
                                                QStringLiteral("clipboard"), QStringLiteral("-o")});
}

// A program that copies text the way a user's application does: xclip serves it until
// someone else owns the clipboard.
class Copier {
public:
    ~Copier() {
        for (auto* p : processes) {
            p->kill();
            p->waitForFinished(2000);
            delete p;
        }
    }
    void copy(const QString& text) {
        auto* p = new QProcess;
        p->start(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        p->waitForStarted(3000);
        p->write(text.toUtf8());
        p->closeWriteChannel();
        processes.append(p);
        waitUntil([&] { return clipboardText() == text; }, 3000);
    }
    QList<QProcess*> processes;
};

// The running program, which wipes a secret from the clipboard after 5 s.
class Tessarin : public TessarinProcess {
public:
    Tessarin() { setSetting(QStringLiteral("secretClearSeconds"), 5); }
    // Copies until the program records one: then it has launched.
    bool waitUntilRecording(Copier& copier) {
        return waitUntil(
            [&] {
                copier.copy(QStringLiteral("warm-up %1").arg(QDateTime::currentMSecsSinceEpoch()));
                return waitUntil(
                    [&] {
                        return QFile::exists(dataFolder() + QStringLiteral("/history/index.enc"));
                    },
                    700);
            },
            20000);
    }
};

TEST(EndToEnd, HistoryMenuPastesTheChosenEntryIntoTheFrontProgram) {
    Tessarin app;
    // A secret snippet waiting in the store.
    {
        auto vault = app.openVault();
        SnippetStore snippets(*vault);
        Snippet secret;
        secret.title = QStringLiteral("pw");
        secret.content = QStringLiteral("s3cret");
        secret.isSecret = true;
        snippets.addSnippet(secret, QStringLiteral("收藏"));
        snippets.flushPendingSave();
    }
    QTemporaryDir dir;
    TextWindow field(dir.filePath(QStringLiteral("field.txt")));
    Copier copier;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRecording(copier)) << app.logText().toStdString();

    copier.copy(QStringLiteral("alpha"));
    QTest::qWait(800);
    copier.copy(QStringLiteral("beta"));
    ASSERT_TRUE(waitUntil([&] { return app.historyTitles().value(0) == QStringLiteral("beta"); }));
    EXPECT_EQ(app.historyTitles().value(1), QStringLiteral("alpha"));

    field.focus();
    const int before = app.visibleWindows();
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+super+v")));
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows() > before; }))
        << "the history menu did not open; log: " << app.logText().toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("2")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("alpha"); }))
        << "the field holds: " << field.text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return app.historyTitles().value(0) == QStringLiteral("alpha"); }));

    // The next menu lists it first: 1 pastes it again.
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+super+v")));
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows() > before; }));
    ASSERT_TRUE(pressKeys(QStringLiteral("1")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("alphaalpha"); }))
        << "the field holds: " << field.text().toStdString();

    // The secret snippet: pasted, wiped from the clipboard after 5 s, never recorded.
    ASSERT_TRUE(pressKeys(QStringLiteral("super+shift+b")));
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows() > before; }));
    ASSERT_TRUE(pressKeys(QStringLiteral("Down")));  // the folder "收藏"
    ASSERT_TRUE(pressKeys(QStringLiteral("Right"))); // its snippets
    QTest::qWait(300);
    ASSERT_TRUE(pressKeys(QStringLiteral("1")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("alphaalphas3cret"); }))
        << "the field holds: " << field.text().toStdString();
    EXPECT_EQ(clipboardText(), QStringLiteral("s3cret"));
    EXPECT_TRUE(waitUntil([&] { return clipboardText().isEmpty(); }, 9000))
        << "still on the clipboard: " << clipboardText().toStdString();
    QTest::qWait(800); // a poll after the clearing
    EXPECT_FALSE(app.historyTitles().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(app.historyTitles().value(0), QStringLiteral("alpha"));

    // Starting it again only reaches the running one.
    int exitCode = -1;
    QProcess second;
    auto env = app.process.processEnvironment();
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TESSARIN_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    exitCode = second.exitCode();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(waitUntil([&] {
        return !visibleWindowsNamed(QStringLiteral("Tessarin 设置")).isEmpty();
    })) << "the settings window did not open";

    app.stop();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
}

TEST(EndToEnd, ACombinationHeldElsewhereIsReportedAndTheOthersStillWork) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_v, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
    other.flush();

    Tessarin app;
    QTemporaryDir dir;
    TextWindow field(dir.filePath(QStringLiteral("field.txt")));
    Copier copier;
    ASSERT_TRUE(app.start());
    // The log and the alert name the taken combination only.
    ASSERT_TRUE(
        waitUntil([&] { return app.logText().contains(QStringLiteral("Super+Shift+V")); }, 15000))
        << app.logText().toStdString();
    EXPECT_FALSE(app.logText().contains(QStringLiteral("Ctrl+Super+V")));
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows() > 0; }));
    pressKeys(QStringLiteral("Return")); // dismiss the alert
    ASSERT_TRUE(app.waitUntilRecording(copier));
    copier.copy(QStringLiteral("gamma"));
    ASSERT_TRUE(waitUntil([&] { return app.historyTitles().value(0) == QStringLiteral("gamma"); }));

    field.focus();
    const int before = app.visibleWindows();
    ASSERT_TRUE(pressKeys(QStringLiteral("super+shift+v"))); // goes to the other client
    QTest::qWait(500);
    EXPECT_EQ(app.visibleWindows(), before);

    ASSERT_TRUE(pressKeys(QStringLiteral("super+shift+b")));
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows() > before; }))
        << "the snippets menu did not open";
    pressKeys(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows() == before; }));

    field.focus();
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+super+v")));
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows() > before; }))
        << "the history menu did not open; log: " << app.logText().toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("1")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("gamma"); }))
        << "the field holds: " << field.text().toStdString();
}

TEST(EndToEnd, ASnippetEditedInTheEditorIsInTheMenuAndPastes) {
    Tessarin app;
    QUuid id;
    {
        auto vault = app.openVault();
        SnippetStore snippets(*vault);
        Snippet old;
        old.title = QStringLiteral("old title");
        old.content = QStringLiteral("old content");
        id = old.id;
        snippets.addSnippet(old, QStringLiteral("工作"));
        snippets.flushPendingSave();
    }
    auto stored = [&] {
        SnippetStore snippets(*app.openVault());
        return snippets.snippet(id).value_or(Snippet{});
    };
    QTemporaryDir dir;
    TextWindow field(dir.filePath(QStringLiteral("field.txt")));
    Copier copier;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRecording(copier)) << app.logText().toStdString();

    // "编辑片段…" from the main menu: up from the bottom, past "退出 Tessarin", "设置…" and
    // "跨设备传输…".
    field.focus();
    const int before = app.visibleWindows();
    ASSERT_TRUE(pressKeys(QStringLiteral("super+shift+v")));
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows() > before; }))
        << "the main menu did not open; log: " << app.logText().toStdString();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pressKeys(QStringLiteral("Up")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    auto editorWindow = [] { return visibleWindowsNamed(QStringLiteral("编辑片段")).value(0); };
    ASSERT_TRUE(waitUntil([&] { return !editorWindow().isEmpty(); }))
        << "the snippet editor did not open";
    QTest::qWait(500);

    // The folder "工作" is selected and its list has the focus: past the folder pane's three
    // buttons to the snippet list, space chooses its first snippet, past the snippet pane's two
    // buttons to the title, four more to the content.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pressKeys(QStringLiteral("Tab")));
    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pressKeys(QStringLiteral("Tab")));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(typeText(QStringLiteral("greeting")));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pressKeys(QStringLiteral("Tab")));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(typeText(QStringLiteral("hello from the editor")));
    // The window as the desktop shows it, for people to look at.
    QDir().mkpath(QStringLiteral(TESSARIN_ARTIFACTS_DIR));
    runProgram(QStringLiteral("import"),
               {QStringLiteral("-window"), editorWindow(),
                QStringLiteral(TESSARIN_ARTIFACTS_DIR "/snippet-editor-x11.png")});
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+w")));
    ASSERT_TRUE(waitUntil([&] { return editorWindow().isEmpty(); })) << "the editor did not close";
    EXPECT_TRUE(waitUntil([&] {
        return stored().content == QStringLiteral("hello from the editor");
    })) << "stored: "
        << stored().content.toStdString();
    EXPECT_EQ(stored().title, QStringLiteral("greeting"));

    // The snippet menu lists it under its folder and pastes it.
    field.focus();
    ASSERT_TRUE(pressKeys(QStringLiteral("super+shift+b")));
    ASSERT_TRUE(waitUntil([&] { return app.visibleWindows() > before; }));
    ASSERT_TRUE(pressKeys(QStringLiteral("Down")));  // the folder "工作"
    ASSERT_TRUE(pressKeys(QStringLiteral("Right"))); // its snippets
    QTest::qWait(300);
    ASSERT_TRUE(pressKeys(QStringLiteral("1")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("hello from the editor"); }))
        << "the field holds: " << field.text().toStdString();
}

} // namespace
