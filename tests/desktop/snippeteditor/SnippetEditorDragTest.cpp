// The editor on the real X11 desktop: a row dragged with the mouse moves its folder.
#include "storage/SnippetStore.h"
#include "storage/Vault.h"
#include "support/DesktopSupport.h"
#include "support/FakePrompts.h"
#include "support/StorageTestSupport.h"
#include "ui/snippets/ReorderList.h"
#include "ui/snippets/SnippetEditorView.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

QStringList titlesOf(const QList<SnippetFolder>& folders) {
    QStringList titles;
    for (const SnippetFolder& f : folders)
        titles.append(f.title);
    return titles;
}

QStringList coordinates(QPoint p) {
    return {QString::number(p.x()), QString::number(p.y())};
}

} // namespace

TEST(SnippetEditorDesktop, DraggingAFolderRowToTheEndMovesTheFolderThere) {
    TemporaryDataFolder data;
    Vault vault{data.path(), testKey()};
    SnippetStore store{vault};
    QList<SnippetFolder> folders;
    for (const char* title : {"A", "B", "C"}) {
        SnippetFolder folder;
        folder.title = QString::fromLatin1(title);
        folders.append(folder);
    }
    store.setFolders(folders);
    FakePrompts prompts;
    SnippetEditorView editor({store, prompts, nullptr}, 30);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::qWait(300); // the window manager has placed the window

    auto* list = editor.findChild<ReorderList*>(QStringLiteral("folderList"));
    ASSERT_NE(list, nullptr);
    QWidget* viewport = list->viewport();
    const QPoint from = viewport->mapToGlobal(list->visualItemRect(list->item(0)).center());
    const QRect last = list->visualItemRect(list->item(2));
    const QPoint to = viewport->mapToGlobal(QPoint(last.center().x(), last.bottom() - 2));
    // One detached run: the drag's own event loop must keep running while the mouse moves.
    QStringList steps{QStringLiteral("mousemove")};
    steps << coordinates(from) << QStringLiteral("mousedown") << QStringLiteral("1")
          << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousemove")
          << coordinates(from + QPoint(0, 12)) << QStringLiteral("sleep") << QStringLiteral("0.2")
          << QStringLiteral("mousemove") << coordinates(to) << QStringLiteral("sleep")
          << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"), steps));

    const QStringList moved{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")};
    EXPECT_TRUE(waitUntil([&] { return titlesOf(store.folders()) == moved; }, 8000))
        << titlesOf(store.folders()).join(u',').toStdString();
    QTest::qWait(200);
    ASSERT_EQ(list->count(), 3); // the drag removed no row on its way out
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("A"));
    EXPECT_EQ(editor.selectedFolderID(), store.folders()[2].id);
}
