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

// Folder titles in store order, for comparing against the expected order after a drag.
QStringList titlesOf(const QList<SnippetFolder>& folders) {
    QStringList titles;
    for (const SnippetFolder& f : folders)
        titles.append(f.title);
    return titles;
}

// An xdotool position argument pair, x then y, in screen coordinates.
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
    // Mapped to global coordinates because xdotool moves the real pointer across the screen, not
    // within the widget.
    const QPoint from = viewport->mapToGlobal(list->visualItemRect(list->item(0)).center());
    const QRect last = list->visualItemRect(list->item(2));
    // Two pixels above the bottom edge of row C, so the drop falls below C's middle and A lands
    // after it: A, B, C becomes B, C, A.
    const QPoint to = viewport->mapToGlobal(QPoint(last.center().x(), last.bottom() - 2));
    // One detached run: the drag's own event loop must keep running while the mouse moves.
    QStringList steps{QStringLiteral("mousemove")};
    // Press, pause, a short 12 px step to begin the drag, then the long move and release, with
    // pauses so the program handles each event before the next arrives.
    steps << coordinates(from) << QStringLiteral("mousedown") << QStringLiteral("1")
          << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousemove")
          << coordinates(from + QPoint(0, 12)) << QStringLiteral("sleep") << QStringLiteral("0.2")
          << QStringLiteral("mousemove") << coordinates(to) << QStringLiteral("sleep")
          << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"), steps));

    const QStringList moved{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")};
    // The store is polled for up to 8 s while the detached xdotool plays the drag.
    EXPECT_TRUE(waitUntil([&] { return titlesOf(store.folders()) == moved; }, 8000))
        << titlesOf(store.folders()).join(u',').toStdString();
    QTest::qWait(200);
    ASSERT_EQ(list->count(), 3); // the drag removed no row on its way out
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("A"));
    // The selection follows the moved folder to its new last position.
    EXPECT_EQ(editor.selectedFolderID(), store.folders()[2].id);
}

// A snippet dragged onto another folder's row moves to the end of that folder, and the
// selection follows it there.
TEST(SnippetEditorDesktop, DraggingASnippetOntoAFolderMovesItThere) {
    TemporaryDataFolder data;
    Vault vault{data.path(), testKey()};
    SnippetStore store{vault};
    Snippet kept, moved;
    kept.title = QStringLiteral("留下");
    moved.title = QStringLiteral("搬走");
    // Added first, so it is row 0 of folder A. B receives an empty snippet only so that a second
    // folder row exists to drop onto.
    store.addSnippet(moved, QStringLiteral("A"));
    store.addSnippet(kept, QStringLiteral("A"));
    store.addSnippet(Snippet{}, QStringLiteral("B"));
    FakePrompts prompts;
    SnippetEditorView editor({store, prompts, nullptr}, 30);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::qWait(300);

    auto* folders = editor.findChild<ReorderList*>(QStringLiteral("folderList"));
    auto* snippets = editor.findChild<ReorderList*>(QStringLiteral("snippetList"));
    ASSERT_NE(folders, nullptr);
    ASSERT_NE(snippets, nullptr);
    // The snippet list shows folder A's two snippets, which means A is the folder selected at
    // start.
    ASSERT_EQ(snippets->count(), 2);
    const QPoint from =
        snippets->viewport()->mapToGlobal(snippets->visualItemRect(snippets->item(0)).center());
    const QPoint to =
        folders->viewport()->mapToGlobal(folders->visualItemRect(folders->item(1)).center());
    QStringList steps{QStringLiteral("mousemove")};
    // A click first selects the row; after a pause, a separate press, small step and long move
    // carry it onto folder row 1.
    steps << coordinates(from) << QStringLiteral("click") << QStringLiteral("1")
          << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mousedown")
          << QStringLiteral("1") << QStringLiteral("sleep") << QStringLiteral("0.2")
          << QStringLiteral("mousemove") << coordinates(from + QPoint(0, 12))
          << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousemove")
          << coordinates(to) << QStringLiteral("sleep") << QStringLiteral("0.3")
          << QStringLiteral("mouseup") << QStringLiteral("1");
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("xdotool"), steps));

    // QList::value returns an empty folder for a missing index, so a missing folder gives an empty
    // list instead of failing.
    auto titlesIn = [&](int folder) {
        QStringList titles;
        for (const Snippet& s : store.folders().value(folder).snippets)
            titles.append(s.title);
        return titles;
    };
    EXPECT_TRUE(waitUntil([&] { return titlesIn(1).contains(QStringLiteral("搬走")); }, 8000))
        << titlesIn(0).join(u',').toStdString();
    EXPECT_EQ(titlesIn(0), QStringList{QStringLiteral("留下")});
    // Appended after B's existing snippet rather than placed before it.
    EXPECT_EQ(titlesIn(1).last(), QStringLiteral("搬走"));
    EXPECT_EQ(editor.selectedFolderID(), store.folders()[1].id);
    // The snippet selection moves with it to its new place at the end of folder B.
    EXPECT_EQ(editor.selectedSnippetID(), store.folders()[1].snippets.last().id);
}
