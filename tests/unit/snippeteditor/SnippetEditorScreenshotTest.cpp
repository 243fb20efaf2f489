// Pictures of the editor in the light and the dark palette, for people to look at; no text in
// them is cut off, and each is painted in its palette.
#include "storage/SnippetStore.h"
#include "storage/Vault.h"
#include "support/FakeFileChooser.h"
#include "support/FakePrompts.h"
#include "support/StorageTestSupport.h"
#include "ui/snippets/SnippetEditorView.h"

#include "support/DarkPalette.h"
#include "support/ScreenshotChecks.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

TEST(SnippetEditorScreenshot, LightAndDark) {
    // The temporary data folder and the vault over it give the store somewhere to persist the
    // folders the editor draws.
    TemporaryDataFolder data;
    Vault vault{data.path(), testKey()};
    SnippetStore store{vault};
    SnippetFolder work;
    work.title = QStringLiteral("工作");
    Snippet mail;
    mail.title = QStringLiteral("邮件结尾");
    mail.content = QStringLiteral("此致\n敬礼\n\n张三 · 产品部\nzhangsan@example.com");
    Snippet password;
    password.title = QStringLiteral("测试服务器密码");
    password.content = QStringLiteral("correct horse battery staple");
    password.isSecret = true;
    Snippet off;
    off.title = QStringLiteral("旧地址（不在菜单中）");
    off.isEnabled = false;
    // The work folder holds a normal, a secret, a disabled and a default-built snippet, so each
    // kind of row appears in the pictures.
    work.snippets = {mail, password, off, Snippet{}};
    SnippetFolder code;
    code.title = QStringLiteral("代码片段");
    // A folder with neither title nor enabled flag, so an untitled disabled row shows in the
    // folder list as well.
    SnippetFolder hidden;
    hidden.isEnabled = false;
    store.setFolders({work, code, hidden});

    // Images go to the artifacts folder fixed at build time. mkpath creates it when missing and
    // does nothing when it already exists.
    const QString folder = QStringLiteral(TESSARIN_ARTIFACTS_DIR);
    QDir().mkpath(folder);
    // The current palette and style are saved to be restored after the loop. The light shots use
    // the saved palette.
    const QPalette light = QApplication::palette();
    const QString style = QApplication::style()->name();
    // Fusion is used for every shot, so the pictures vary with the palette rather than with the
    // platform's style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    struct Shot {
        const char* name;
        QPalette palette;
        std::optional<QUuid> snippet;
        bool reveal;
    };
    // Only the dark secret shot presses reveal, so the secret shows masked in light and revealed
    // in dark. The nullopt entry leaves no snippet selected, which shows the folder form.
    const QList<Shot> shots{
        {"snippet-editor-light.png", light, mail.id, false},
        {"snippet-editor-dark.png", darkPalette(), mail.id, false},
        {"snippet-editor-secret-light.png", light, password.id, false},
        {"snippet-editor-secret-dark.png", darkPalette(), password.id, true},
        {"snippet-editor-folder-dark.png", darkPalette(), std::nullopt, false},
    };
    for (const Shot& shot : shots) {
        QApplication::setPalette(shot.palette);
        FakePrompts prompts;
        FakeFileChooser files;
        // A new view per shot picks up the palette just set. 30 is the secret-clearing delay in
        // seconds, the same default the editor tests use.
        SnippetEditorView editor({store, prompts, &files}, 30);
        editor.show();
        editor.selectSnippet(shot.snippet);
        if (shot.reveal)
            if (auto* reveal = editor.findChild<QPushButton*>(QStringLiteral("reveal")))
                reveal->click();
        // Pending layout and the reveal click are processed before the grab, so the picture shows
        // their result.
        QApplication::processEvents();
        const QImage image = editor.grab().toImage();
        // The grabbed editor must be at least 820 by 500 pixels.
        EXPECT_GE(image.width(), 820);
        EXPECT_GE(image.height(), 500);
        EXPECT_TRUE(image.save(folder + u'/' + QString::fromLatin1(shot.name))) << shot.name;
        EXPECT_EQ(clippedTexts(editor), QStringList()) << shot.name;
        EXPECT_TRUE(paintedInPalette(image, shot.palette)) << shot.name;
    }
    // Palette and style are put back so later tests in the same process start from the state this
    // one found.
    QApplication::setPalette(light);
    QApplication::setStyle(style);
}
