/*
 * Checks that a PlainTextMirror bound to a QPlainTextEdit keeps its own copy of the editor's text
 * through every kind of user edit, and that long texts load in slices across event-loop turns. The
 * first test runs a table of EditCase rows, each with a fresh editor and mirror: it loads the
 * start text, applies the edit, then compares text(), length() and the count of edited signals.
 * The second test loads several slices' worth of text and waits until loading is done. It then
 * checks that strings returned by text() before later edits keep their contents.
 */
#include "ui/snippets/PlainTextMirror.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>

using namespace tessarin;

namespace {

// Spins the event loop until every slice is in, giving up after 60 seconds. ASSERT inside a void
// helper returns only from the helper, so the calling test carries on.
void waitUntilLoaded(PlainTextMirror& mirror) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror.isLoaded(); }, 60000));
}

// Moves the caret to a character offset without selecting anything, so the next keystrokes insert
// there.
void moveTo(QPlainTextEdit& editor, int position) {
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(position);
    editor.setTextCursor(cursor);
}

// One table row: the name shown by SCOPED_TRACE on failure, the text loaded, the edit applied to
// the editor, and the text the mirror must hold afterwards.
struct EditCase {
    const char* name;
    QString start;
    std::function<void(QPlainTextEdit&)> edit;
    QString expected;
};

} // namespace

// Whatever the user does in the editor, the mirror holds the text the editor shows, without
// the changes reading the text out of the editor would make (a no-break space becoming a
// space); line breaks are "\n".
TEST(PlainTextMirror, FollowsEveryKindOfEdit) {
    const EditCase cases[] = {
        {"typing at the end", QStringLiteral("ab"),
         [](QPlainTextEdit& e) {
             e.moveCursor(QTextCursor::End);
             QTest::keyClicks(&e, QStringLiteral("c "));
             // insertPlainText changes the document without a key event, so both routes into the
             // document are covered by this one case.
             e.insertPlainText(QStringLiteral("字"));
         },
         QStringLiteral("abc 字")},
        {"a no-break space away from the edit stays", QStringLiteral("a\u00a0b"),
         [](QPlainTextEdit& e) {
             e.moveCursor(QTextCursor::End);
             QTest::keyClicks(&e, QStringLiteral("x"));
         },
         QStringLiteral("a\u00a0bx")},
        {"Windows line breaks become \\n", QStringLiteral("one\r\ntwo\rthree"),
         [](QPlainTextEdit& e) {
             // The start text mixes a \r\n and a lone \r. The expected text has both as \n, with
             // the typed ! at the end.
             e.moveCursor(QTextCursor::End);
             QTest::keyClicks(&e, QStringLiteral("!"));
         },
         QStringLiteral("one\ntwo\nthree!")},
        {"Enter and Shift+Enter break the line", QStringLiteral("ab"),
         [](QPlainTextEdit& e) {
             // Offset 1 lies between a and b. Return and Shift+Return each add one break, and the
             // expected text shows the Shift+Return break held as \n like the other.
             moveTo(e, 1);
             QTest::keyClick(&e, Qt::Key_Return);
             QTest::keyClick(&e, Qt::Key_Return, Qt::ShiftModifier);
         },
         QStringLiteral("a\n\nb")},
        {"Delete joins two lines", QStringLiteral("ab\ncd"),
         [](QPlainTextEdit& e) {
             // Offset 2 sits just before the break after ab, so Delete removes that break and
             // joins the two lines.
             moveTo(e, 2);
             QTest::keyClick(&e, Qt::Key_Delete);
         },
         QStringLiteral("abcd")},
        {"a selection across lines replaced by a paste", QStringLiteral("first\nsecond\nthird"),
         [](QPlainTextEdit& e) {
             QTextCursor cursor = e.textCursor();
             // Positions 3 to 9 run from after "fir" to after "sec", crossing the break at offset
             // 5. Replacing them gives "fir" + "X\nY\tZ" + "ond\nthird": the pasted \r\n becomes
             // \n and the tab stays.
             cursor.setPosition(3);
             cursor.setPosition(9, QTextCursor::KeepAnchor);
             e.setTextCursor(cursor);
             e.insertPlainText(QStringLiteral("X\r\nY\tZ"));
         },
         QStringLiteral("firX\nY\tZond\nthird")},
        {"select all and type", QStringLiteral("old\ntext"),
         [](QPlainTextEdit& e) {
             e.selectAll();
             QTest::keyClicks(&e, QStringLiteral("new"));
         },
         QStringLiteral("new")},
        {"undo and redo", QStringLiteral("base"),
         [](QPlainTextEdit& e) {
             // After undo, redo and undo the typed text is gone again, so the mirror must follow
             // undo steps in both directions.
             e.moveCursor(QTextCursor::End);
             QTest::keyClicks(&e, QStringLiteral(" one"));
             e.undo();
             e.redo();
             e.undo();
         },
         QStringLiteral("base")},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit editor;
        // A fresh editor and mirror per row keep one case's document and undo history out of the
        // next.
        PlainTextMirror mirror(editor);
        int edits = 0;
        QObject::connect(&mirror, &PlainTextMirror::edited, [&] { ++edits; });
        // text() is compared right after the edit with no waiting, so these short start texts must
        // be fully loaded when load returns.
        mirror.load(c.start);
        EXPECT_EQ(edits, 0) << "loading is not an edit";
        c.edit(editor);
        EXPECT_EQ(mirror.text(), c.expected);
        // length() must match the expected size in UTF-16 code units, as QString::size counts
        // them; the no-break space and the CJK character count as one each.
        EXPECT_EQ(mirror.length(), c.expected.size());
        EXPECT_GT(edits, 0);
    }
}

// A text of megabytes arrives a slice per turn of the event loop, read-only meanwhile; edits
// after it has been handed out go to a copy made off the main thread, in order, and what was
// handed out stays as it was.
TEST(PlainTextMirror, LongTextsLoadInSlicesAndEditsFollowAfterHandingOut) {
    QString text;
    // Appends lines until the text spans at least four slices, so loading takes several event-loop
    // turns. Each line carries a no-break space and a \r\n.
    for (int line = 0; text.size() < 4 * PlainTextMirror::sliceLength; ++line)
        text += QStringLiteral("line %1 with a no-break\u00a0space\r\n").arg(line);
    QString expected = text;
    // The mirror holds \n breaks, so the expected copy has every \r\n replaced.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    QPlainTextEdit editor;
    PlainTextMirror mirror(editor);
    mirror.load(text);
    EXPECT_FALSE(mirror.isLoaded());
    EXPECT_TRUE(editor.isReadOnly());
    // Right after load only part of the text is in the document and the editor is read-only, so
    // typing cannot land in a half-loaded text.
    EXPECT_LT(editor.document()->characterCount(), expected.size());
    waitUntilLoaded(mirror);
    EXPECT_FALSE(editor.isReadOnly());
    EXPECT_EQ(mirror.text(), expected);
    EXPECT_FALSE(editor.document()->isUndoAvailable()) << "loading is no undo step";

    // Taken before the edits below; none of them may show through this string.
    const QString handedOut = mirror.text();
    moveTo(editor, 5);
    QTest::keyClicks(&editor, QStringLiteral("AB"));
    editor.moveCursor(QTextCursor::End);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QTest::keyClicks(&editor, QStringLiteral("end"));
    // Expected edits, in order: AB inserted at offset 5, the last character removed by Backspace
    // at the end, then "end" appended.
    expected.insert(5, QStringLiteral("AB"));
    expected.chop(1);
    expected += QStringLiteral("end");
    EXPECT_EQ(mirror.length(), expected.size());
    EXPECT_EQ(mirror.text(), expected);
    EXPECT_EQ(handedOut.left(8), QStringLiteral("line 0 w"));

    // And once more, with the copy taken back by the event loop rather than by text().
    const QString second = mirror.text();
    QTest::keyClick(&editor, Qt::Key_Backspace);
    expected.chop(1);
    QTest::qWait(50);
    EXPECT_EQ(mirror.text(), expected);
    // second was taken before this Backspace, so it is exactly one character longer than the
    // expected text.
    EXPECT_EQ(second.size(), expected.size() + 1);

    // Loading anew drops the editor's text.
    mirror.load(QStringLiteral("short"));
    // A short text is loaded by the time load returns, with no slices left pending.
    EXPECT_TRUE(mirror.isLoaded());
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("short"));
    EXPECT_EQ(mirror.text(), QStringLiteral("short"));
}
