// The windows and the menu of the real program under the themes people use: the light defaults,
// KDE's Breeze Dark (Qt's own `kde` platform theme reading kdeglobals) and GNOME's Adwaita-dark
// (Qt's `gtk3` platform theme). Every tab is reached with Ctrl+Tab, as a keyboard user would,
// and pictured for people to look at: into the test artifacts, or the folder named by
// TESSARIN_SCREENSHOTS_DIR (`make screenshots`).
#include "storage/SnippetStore.h"
#include "support/DesktopSupport.h"
#include "support/ScreenshotChecks.h"
#include "support/TessarinProcess.h"
#include "support/WindowSearch.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Breeze Dark's colours as Plasma writes them.
const char* breezeDark = R"([General]
ColorScheme=BreezeDark

[Colors:Window]
BackgroundNormal=32,35,38
BackgroundAlternate=41,44,48
ForegroundNormal=252,252,252
ForegroundInactive=161,169,177
DecorationFocus=61,174,233

[Colors:View]
BackgroundNormal=20,22,24
BackgroundAlternate=29,31,34
ForegroundNormal=252,252,252
ForegroundInactive=161,169,177
DecorationFocus=61,174,233

[Colors:Button]
BackgroundNormal=41,44,48
BackgroundAlternate=50,54,59
ForegroundNormal=252,252,252
ForegroundInactive=161,169,177
DecorationFocus=61,174,233

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
ForegroundInactive=161,169,177

[Colors:Tooltip]
BackgroundNormal=41,44,48
ForegroundNormal=252,252,252

[Colors:Complementary]
BackgroundNormal=42,46,50
ForegroundNormal=252,252,252

[Colors:Header]
BackgroundNormal=32,35,38
ForegroundNormal=252,252,252

[WM]
activeBackground=49,54,59
activeForeground=252,252,252
inactiveBackground=42,46,50
inactiveForeground=161,169,177
)";

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString waitForWindow(const QString& title) {
    QString window;
    waitUntil([&] { return !(window = visibleWindowsNamed(title).value(0)).isEmpty(); });
    return window;
}

bool grab(const QString& window, const QString& path) {
    int exitCode = -1;
    runProgram(QStringLiteral("import"), {QStringLiteral("-window"), window, path}, &exitCode);
    return exitCode == 0;
}

// Keys for a window that stays open.
void key(const QString& window, const QString& keys) {
    runProgram(QStringLiteral("xdotool"),
               {QStringLiteral("key"), QStringLiteral("--window"), window, keys});
    QTest::qWait(400);
}

// Ctrl+W to the focused window. Not `key --window`: that xdotool looks the window up again
// between the key's press and release, dies of the window Ctrl+W has just destroyed, and
// leaves Ctrl and W held down, so the server repeats them into the next window that opens.
void closeWithCtrlW(const QString& window) {
    runProgram(QStringLiteral("xdotool"),
               {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                QStringLiteral("key"), QStringLiteral("ctrl+w")});
}

// Whether the picture's most common colour is dark.
bool mostlyDark(const QString& path) {
    return mostCommonColor(QImage(path)).lightness() < 128;
}

} // namespace

TEST(ThemeScreenshots, BothWindowsUnderLightAndDarkThemes) {
    QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOTS_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(TESSARIN_ARTIFACTS_DIR) + QStringLiteral("/themes");
    QDir().mkpath(folder);
    const char* tabs[] = {"general", "menu", "history", "excluded", "shortcuts", "transfer"};
    for (const char* theme : {"light", "breeze-dark", "adwaita-dark"}) {
        SCOPED_TRACE(theme);
        const bool dark = QByteArray(theme) != "light";
        TessarinProcess app;
        {
            auto vault = app.openVault();
            SnippetStore snippets(*vault);
            for (const char* title :
                 {"常用回复", "代码", "一个很长很长很长很长很长很长的分组名称"}) {
                Snippet s;
                s.title = QStringLiteral("地址");
                s.content = QStringLiteral("北京市海淀区\n\tTab 缩进的一行");
                snippets.addSnippet(s, QString::fromUtf8(title));
            }
            Snippet secret;
            secret.title = QStringLiteral("密码");
            secret.content = QStringLiteral("s3cret");
            secret.isSecret = true;
            snippets.addSnippet(secret, QStringLiteral("常用回复"));
            Snippet hidden;
            hidden.title = QStringLiteral("不在菜单中");
            hidden.isEnabled = false;
            snippets.addSnippet(hidden, QStringLiteral("常用回复"));
            snippets.flushPendingSave();
        }
        app.setSetting(QStringLiteral("excludedBundleIDs"),
                       QStringList{QStringLiteral("org.example.Missing")});
        QProcessEnvironment env = app.environment();
        if (QByteArray(theme) == "breeze-dark") {
            writeFile(app.config + QStringLiteral("/kdeglobals"), breezeDark);
            env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("kde"));
            env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
            env.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
        } else if (QByteArray(theme) == "adwaita-dark") {
            writeFile(app.config + QStringLiteral("/gtk-3.0/settings.ini"),
                      "[Settings]\ngtk-theme-name=Adwaita\n"
                      "gtk-application-prefer-dark-theme=1\n");
            env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
        }
        ASSERT_TRUE(app.start(env));
        ASSERT_TRUE(app.waitUntilListening()) << app.logText().toStdString();

        QProcess verb;
        verb.setProcessEnvironment(env);
        verb.start(QStringLiteral(TESSARIN_BINARY), {QStringLiteral("--settings")});
        ASSERT_TRUE(verb.waitForFinished(20000));
        const QString settings = waitForWindow(QStringLiteral("Tessarin 设置"));
        ASSERT_FALSE(settings.isEmpty()) << app.logText().toStdString();
        QTest::qWait(500);
        for (int i = 0; i < 6; ++i) {
            const QString path =
                QStringLiteral("%1/settings-%2-%3.png")
                    .arg(folder, QString::fromLatin1(tabs[i]), QString::fromLatin1(theme));
            EXPECT_TRUE(grab(settings, path));
            EXPECT_EQ(mostlyDark(path), dark) << path.toStdString();
            key(settings, QStringLiteral("ctrl+Tab"));
        }
        closeWithCtrlW(settings);
        EXPECT_TRUE(waitUntil(
            [] { return visibleWindowsNamed(QStringLiteral("Tessarin 设置")).isEmpty(); }));

        verb.start(QStringLiteral(TESSARIN_BINARY), {QStringLiteral("--snippets")});
        ASSERT_TRUE(verb.waitForFinished(20000));
        const QString editor = waitForWindow(QStringLiteral("编辑片段"));
        ASSERT_FALSE(editor.isEmpty()) << app.logText().toStdString();
        QTest::qWait(500);
        const QString folderPicture =
            QStringLiteral("%1/editor-folder-%2.png").arg(folder, QString::fromLatin1(theme));
        EXPECT_TRUE(grab(editor, folderPicture));
        EXPECT_EQ(mostlyDark(folderPicture), dark);
        // Past the folder pane's three buttons into the snippet list (onto its first row), and
        // down to the second: the secret snippet.
        for (int i = 0; i < 4; ++i)
            key(editor, QStringLiteral("Tab"));
        key(editor, QStringLiteral("Down"));
        EXPECT_TRUE(grab(
            editor,
            QStringLiteral("%1/editor-secret-%2.png").arg(folder, QString::fromLatin1(theme))));
        key(editor, QStringLiteral("Up"));
        EXPECT_TRUE(grab(
            editor,
            QStringLiteral("%1/editor-snippet-%2.png").arg(folder, QString::fromLatin1(theme))));

        closeWithCtrlW(editor);

        // The transfer window, and the main menu with its dimmed headers, over the desktop.
        verb.start(QStringLiteral(TESSARIN_BINARY), {QStringLiteral("--transfer")});
        ASSERT_TRUE(verb.waitForFinished(20000));
        const QString transfer = waitForWindow(QStringLiteral("跨设备传输"));
        ASSERT_FALSE(transfer.isEmpty()) << app.logText().toStdString();
        QTest::qWait(500);
        EXPECT_TRUE(
            grab(transfer,
                 QStringLiteral("%1/transfer-%2.png").arg(folder, QString::fromLatin1(theme))));
        closeWithCtrlW(transfer);
        runProgram(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("100")});
        verb.start(QStringLiteral(TESSARIN_BINARY),
                   {QStringLiteral("--menu"), QStringLiteral("main")});
        ASSERT_TRUE(verb.waitForFinished(20000));
        QTest::qWait(1000);
        EXPECT_TRUE(grab(QStringLiteral("root"),
                         QStringLiteral("%1/menu-%2.png").arg(folder, QString::fromLatin1(theme))));
        runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});

        EXPECT_TRUE(app.stop());
        EXPECT_FALSE(app.logText().contains(QStringLiteral("ERROR: AddressSanitizer")))
            << app.logText().toStdString();
    }
}
