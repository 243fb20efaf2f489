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
