// Type-to-find in the real program: the history menu opened by its hot key, keys typed with
// xdotool, the found entry pasted into another program's text field.
#include "models/ClipContent.h"
#include "models/PasteboardType.h"
#include "storage/HistoryStore.h"
#include "support/DesktopSupport.h"
#include "support/TessarinProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;
using namespace tessarin::test;

// Copies until the program records the copy: then it has launched.
bool waitUntilRecording(TessarinProcess& app) {
    return waitUntil(
        [&] {
            QProcess copy;
            copy.start(
                QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
            copy.waitForStarted(3000);
            copy.write("warm-up");
            copy.closeWriteChannel();
            const bool recorded = waitUntil(
                [&] { return app.historyTitles().contains(QStringLiteral("warm-up")); }, 1500);
            copy.kill();
            copy.waitForFinished(2000);
            return recorded;
        },
        20000);
}

} // namespace

TEST(MenuSearchDesktop, TypingPinyinFindsAnOlderEntryAndEscClearsThenCloses) {
    TessarinProcess app;
    {
        auto vault = app.openVault();
        HistoryStore history(*vault);
        for (const char* text : {"你好世界", "other one", "other two"})
            history.add(ClipContent({{{PasteboardType::plainText, QByteArray(text)}}}), 100);
    }
    QTemporaryDir dir;
    TextWindow field(dir.filePath(QStringLiteral("field.txt")));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntilRecording(app)) << app.logText().toStdString();
    ASSERT_EQ(app.historyTitles().value(3), QStringLiteral("你好世界"));

    field.focus();
    const int before = app.visibleWindows();
    auto openHistoryMenu = [&] {
        return pressKeys(QStringLiteral("ctrl+super+v")) &&
               waitUntil([&] { return app.visibleWindows() > before; });
    };
    auto menuClosed = [&] { return waitUntil([&] { return app.visibleWindows() == before; }); };

    ASSERT_TRUE(openHistoryMenu()) << app.logText().toStdString();
    ASSERT_TRUE(typeText(QStringLiteral("nh")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("你好世界"); }))
        << "the field holds: " << field.text().toStdString();
    EXPECT_TRUE(menuClosed());
    EXPECT_TRUE(
        waitUntil([&] { return app.historyTitles().value(0) == QStringLiteral("你好世界"); }));

    // One Esc clears the query: the digit then picks from the usual rows (with "o1" still
    // typed nothing would match and nothing would be pasted).
    field.focus();
    ASSERT_TRUE(openHistoryMenu());
    ASSERT_TRUE(typeText(QStringLiteral("o")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    QTest::qWait(300);
    EXPECT_GT(app.visibleWindows(), before) << "one Esc closed the menu";
    ASSERT_TRUE(pressKeys(QStringLiteral("1")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("你好世界你好世界"); }))
        << "the field holds: " << field.text().toStdString();
    EXPECT_TRUE(menuClosed());

    // A second Esc closes the menu, pasting nothing.
    field.focus();
    ASSERT_TRUE(openHistoryMenu());
    ASSERT_TRUE(typeText(QStringLiteral("x")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    QTest::qWait(300);
    EXPECT_GT(app.visibleWindows(), before);
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(menuClosed());
    QTest::qWait(500);
    EXPECT_EQ(field.text(), QStringLiteral("你好世界你好世界"));

    EXPECT_TRUE(app.stop());
}

// Over a stock xterm (which pastes PRIMARY with Shift+Insert): while a query is typed, a digit
// pastes the match its row shows, Shift+digit the plain text of a rich one, and a file entry
// arrives as its quoted path.
TEST(MenuSearchDesktop, DigitKeysPickTheShownMatchesIntoATerminal) {
    TessarinProcess app;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("alpha report.txt"));
    {
        auto vault = app.openVault();
        HistoryStore history(*vault);
        history.add(ClipContent({{{PasteboardType::plainText, QByteArray("alpha one")}}}), 100);
        history.add(
            ClipContent({{{PasteboardType::fileURL, QUrl::fromLocalFile(file).toEncoded()}}}), 100);
        history.add(ClipContent({{{PasteboardType::html, QByteArray("<b>alpha</b> rich")},
                                  {PasteboardType::plainText, QByteArray("alpha rich")}}}),
                    100);
    }
    const QString out = dir.filePath(QStringLiteral("terminal.txt"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntilRecording(app)) << app.logText().toStdString();
    QProcess xterm;
    xterm.start(
        QStringLiteral("xterm"),
        {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("while IFS= read -r line; do printf '%s\\n' \"$line\" >> '%1'; done")
             .arg(out)});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    const QString window = runProgram(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--sync"),
                                       QStringLiteral("--pid"), QString::number(xterm.processId())})
                               .split(u'\n', Qt::SkipEmptyParts)
                               .value(0);
    ASSERT_FALSE(window.isEmpty());
    const int before = app.visibleWindows();
    // Opens the history menu over the terminal, types the query and then `keys`, and ends
    // the pasted line with Return once the terminal has the focus back.
    auto pasteWith = [&](const QString& keys) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        if (!pressKeys(QStringLiteral("ctrl+super+v")) ||
            !waitUntil([&] { return app.visibleWindows() > before; }))
            return false;
        if (!typeText(QStringLiteral("alp")) || !pressKeys(keys)) return false;
        if (!waitUntil([&] { return app.visibleWindows() == before; })) return false;
        QTest::qWait(800); // the paste keystroke
        return pressKeys(QStringLiteral("Return"));
    };
    auto lines = [&] { return readText(out).split(u'\n', Qt::SkipEmptyParts); };

    ASSERT_TRUE(pasteWith(QStringLiteral("1"))) << app.logText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return lines() == QStringList{"alpha rich"}; }))
        << readText(out).toStdString();
    const QString targets =
        runProgram(QStringLiteral("xclip"),
                   {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                    QStringLiteral("-t"), QStringLiteral("TARGETS")});
    EXPECT_TRUE(targets.contains(QStringLiteral("text/html"))) << targets.toStdString();

    // Shift+1: the rich entry (still the first match) as plain text only.
    ASSERT_TRUE(pasteWith(QStringLiteral("shift+1")));
    EXPECT_TRUE(waitUntil([&] { return lines().size() == 2; })) << readText(out).toStdString();
    EXPECT_EQ(lines().value(1), QStringLiteral("alpha rich"));
    const QString plainTargets =
        runProgram(QStringLiteral("xclip"),
                   {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                    QStringLiteral("-t"), QStringLiteral("TARGETS")});
    EXPECT_FALSE(plainTargets.contains(QStringLiteral("text/html"))) << plainTargets.toStdString();

    // The file entry, the second match, arrives as its quoted path.
    ASSERT_TRUE(pasteWith(QStringLiteral("2")));
    EXPECT_TRUE(waitUntil([&] { return lines().size() == 3; })) << readText(out).toStdString();
    EXPECT_EQ(lines().value(2), QLatin1Char('\'') + file + QLatin1Char('\''));

    xterm.kill();
    xterm.waitForFinished(3000);
    EXPECT_TRUE(app.stop());
}
