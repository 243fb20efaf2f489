/*
 * Exercises SnippetEditorView against a SnippetStore backed by a Vault in a temporary folder. The
 * tests cover folder and snippet selection, the forms that edit them, deletion with and without
 * confirmation, drag reordering, XML import and export, masking of secret content, and dark-theme,
 * keyboard and screen-reader access. EditorFixture builds the store, prompts and file chooser;
 * open creates and shows a fresh view. The helpers look widgets up by object name and take the
 * visible one. prompts and files record what they were asked and answer from queued lists, so
 * tests both script the answers and check the texts shown.
 */
#include "storage/ClipyXML.h"
#include "storage/SnippetStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/Accessibility.h"
#include "support/DarkPalette.h"
#include "support/FakeFileChooser.h"
#include "support/FakePrompts.h"
#include "support/PlainTextChecks.h"
#include "support/StorageTestSupport.h"
#include "ui/snippets/PlainTextMirror.h"
#include "ui/snippets/ReorderList.h"
#include "ui/snippets/SnippetEditorView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// The content is derived from the title, so it is never empty and differs from snippet to snippet.
Snippet snippet(const QString& title, bool secret = false) {
    Snippet s;
    s.title = title;
    s.content = title + QStringLiteral(" content");
    s.isSecret = secret;
    return s;
}

// Snippets are titled with the folder title plus a 1-based number, so folder A with 2 gives A1 and
// A2. An empty folder title gives plain "1" and "2".
SnippetFolder folder(const QString& title, int snippets = 0) {
    SnippetFolder f;
    f.title = title;
    for (int i = 0; i < snippets; ++i)
        f.snippets.append(snippet(title + QString::number(i + 1)));
    return f;
}

QStringList titlesOf(const QList<SnippetFolder>& folders) {
    QStringList titles;
    for (const SnippetFolder& f : folders)
        titles.append(f.title);
    return titles;
}

// Reads the rows as displayed, so an empty title appears as its display name rather than as the
// stored empty string.
QStringList rowTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

struct EditorFixture : testing::Test {
    TemporaryDataFolder data;
    Vault vault{data.path(), testKey()};
    SnippetStore store{vault};
    FakePrompts prompts;
    FakeFileChooser files;
    std::unique_ptr<SnippetEditorView> editor;

    // Replaces any earlier view. A test that calls open inside a loop gets a new view built from
    // the store as it is at that moment.
    SnippetEditorView& open(int secretClearSeconds = 30) {
        editor = std::make_unique<SnippetEditorView>(
            SnippetEditorView::Dependencies{store, prompts, &files}, secretClearSeconds);
        editor->show();
        return *editor;
    }
    // The shown widget of that name (forms being replaced linger hidden for a moment).
    template <class T = QWidget> T* shown(const QString& name) const {
        for (T* widget : editor->findChildren<T*>(name))
            if (widget->isVisible()) return widget;
        return nullptr;
    }
    ReorderList* folderList() const { return shown<ReorderList>(QStringLiteral("folderList")); }
    ReorderList* snippetList() const { return shown<ReorderList>(QStringLiteral("snippetList")); }
    QToolButton* button(const QString& name) const { return shown<QToolButton>(name); }
    // Fails the calling test, naming the button, when no visible button has that name. Otherwise
    // click() emits the same signals a mouse click would.
    void click(const QString& name) const {
        QAbstractButton* b = shown<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
    }
    // Tells which detail pane is visible, checking in order the empty-state label, the folder form
    // and the snippet form. Each is reported with its text or name field. Yields empty when none
    // is shown.
    QString detailText() const {
        if (auto* empty = shown<QLabel>(QStringLiteral("noSelection"))) return empty->text();
        if (auto* name = shown<QLineEdit>(QStringLiteral("folderName")))
            return QStringLiteral("folder form: ") + name->text();
        if (auto* title = shown<QLineEdit>(QStringLiteral("title")))
            return QStringLiteral("snippet form: ") + title->text();
        return {};
    }
    // Folder ids in store order, for checking which folders remain and in what sequence.
    QList<QUuid> folderIDs() const {
        QList<QUuid> ids;
        for (const SnippetFolder& f : store.folders())
            ids.append(f.id);
        return ids;
    }
};

} // namespace

TEST_F(EditorFixture, OpensOnTheFirstFolderWithDisplayNames) {
    SnippetFolder unnamed = folder(QString(), 2); // snippets "1" and "2"
    // The second snippet's title is cleared, so its row must show a display name while the store
    // keeps the title empty.
    unnamed.snippets[1].title.clear();
    SnippetFolder off = folder(QStringLiteral("Off"));
    off.isEnabled = false;
    store.setFolders({unnamed, off});
    open();

    // With no snippet chosen, the first folder is selected and its form is shown.
    EXPECT_EQ(editor->selectedFolderID(), unnamed.id);
    EXPECT_FALSE(editor->selectedSnippetID().has_value());
    EXPECT_EQ(rowTexts(folderList()),
              (QStringList{QStringLiteral("未命名分组"), QStringLiteral("Off")}));
    EXPECT_EQ(folderList()->currentId(), unnamed.id);
    EXPECT_EQ(rowTexts(snippetList()),
              (QStringList{QStringLiteral("1"), QStringLiteral("未命名片段")}));
    EXPECT_FALSE(snippetList()->currentId().has_value());
    EXPECT_EQ(detailText(), QStringLiteral("folder form: "));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("snippetCount"))->text(), QStringLiteral("2"));
    EXPECT_TRUE(button(QStringLiteral("deleteFolder"))->isEnabled());
    EXPECT_TRUE(button(QStringLiteral("addSnippet"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("deleteSnippet"))->isEnabled());
    // A disabled folder is drawn in the secondary colour; the stored titles stay empty.
    EXPECT_NE(folderList()->item(1)->foreground(), folderList()->item(0)->foreground());
    EXPECT_TRUE(store.folders()[0].title.isEmpty());
}

TEST_F(EditorFixture, WithoutFoldersNothingIsSelectedAndOnlyAddingAFolderIsOffered) {
    open();
    EXPECT_FALSE(editor->selectedFolderID().has_value());
    EXPECT_TRUE(shown(QStringLiteral("noFolder")));
    // With no folder at all, the detail pane shows the empty-state label, and deleting or adding a
    // snippet is disabled.
    EXPECT_EQ(detailText(), QStringLiteral("选择一个片段进行编辑"));
    EXPECT_FALSE(button(QStringLiteral("deleteFolder"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("addSnippet"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("deleteSnippet"))->isEnabled());

    click(QStringLiteral("addFolder"));
    // The new folder gets a default title and is selected at once, with its form shown.
    ASSERT_EQ(titlesOf(store.folders()), QStringList{QStringLiteral("新分组")});
    EXPECT_EQ(editor->selectedFolderID(), store.folders()[0].id);
    EXPECT_EQ(detailText(), QStringLiteral("folder form: 新分组"));

    click(QStringLiteral("addSnippet"));
    // value(0) yields a default-built snippet when none was added, so the checks below fail
    // instead of crashing.
    const Snippet added = store.folders()[0].snippets.value(0);
    EXPECT_EQ(added.title, QStringLiteral("新片段"));
    EXPECT_TRUE(added.content.isEmpty());
    EXPECT_TRUE(added.isEnabled);
    EXPECT_FALSE(added.isSecret);
    EXPECT_EQ(editor->selectedSnippetID(), added.id);
    EXPECT_EQ(snippetList()->currentId(), added.id);
    EXPECT_EQ(detailText(), QStringLiteral("snippet form: 新片段"));

    // Deleting a snippet asks nothing; the Delete key does what the button does.
    QTest::keyClick(snippetList(), Qt::Key_Delete);
    EXPECT_TRUE(store.folders()[0].snippets.isEmpty());
    EXPECT_FALSE(editor->selectedSnippetID().has_value());
    EXPECT_EQ(detailText(), QStringLiteral("folder form: 新分组"));
    EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST_F(EditorFixture, DeletingTheSelectedFolder) {
    struct Case {
        const char* name;
        QString title;
        int snippets;
        bool confirms;
        QStringList asked; // the confirmation's texts, empty when none is shown
        bool deleted;
    };
    const QList<Case> cases{
        {"empty folder: no question", QStringLiteral("Spare"), 0, false, {}, true},
        {"three snippets, confirmed",
         QStringLiteral("Work"),
         3,
         true,
         {QStringLiteral("删除分组“Work”？"), QStringLiteral("其中的 3 个片段也会被删除。"),
          QStringLiteral("删除")},
         true},
        {"three snippets, declined",
         QStringLiteral("Work"),
         3,
         false,
         {QStringLiteral("删除分组“Work”？"), QStringLiteral("其中的 3 个片段也会被删除。"),
          QStringLiteral("删除")},
         false},
        {"untitled folder named as shown",
         QString(),
         1,
         true,
         {QStringLiteral("删除分组“未命名分组”？"), QStringLiteral("其中的 1 个片段也会被删除。"),
          QStringLiteral("删除")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SnippetFolder keep = folder(QStringLiteral("Keep"), 1);
        const SnippetFolder target = folder(c.title, c.snippets);
        store.setFolders({keep, target});
        // Fresh prompts with one queued answer per case, so questions from earlier cases are not
        // counted.
        prompts = FakePrompts();
        prompts.confirmAnswers = {c.confirms};
        // A new view each case, built from the two folders just stored.
        open();
        editor->selectFolder(target.id);
        // For a non-empty target its first snippet is selected. This shows the snippet choice
        // being dropped with a deleted folder but kept when the deletion is declined.
        editor->selectSnippet(target.snippets.isEmpty() ? std::nullopt
                                                        : std::optional(target.snippets[0].id));

        click(QStringLiteral("deleteFolder"));
        // An empty folder is deleted without a question, so the expected texts are compared as an
        // empty list.
        EXPECT_EQ(prompts.asked.isEmpty() ? QStringList() : prompts.asked[0].texts, c.asked);
        const QList<QUuid> left =
            c.deleted ? QList<QUuid>{keep.id} : QList<QUuid>{keep.id, target.id};
        EXPECT_EQ(folderIDs(), left);
        // After a deletion the selection moves to keep, the only folder left; after a declined
        // one, target stays selected.
        EXPECT_EQ(editor->selectedFolderID(), c.deleted ? keep.id : target.id);
        EXPECT_EQ(editor->selectedSnippetID().has_value(), !c.deleted && c.snippets > 0);
    }
}

TEST_F(EditorFixture, DeletingTheLastFolderLeavesNothingSelected) {
    store.setFolders({folder(QStringLiteral("Only"), 2)});
    prompts.confirmAnswers = {true};
    open();
    // Delete on the folder list acts like the deleteFolder button. The answer queued above
    // confirms deleting a folder holding 2 snippets.
    QTest::keyClick(folderList(), Qt::Key_Delete);
    EXPECT_TRUE(store.folders().isEmpty());
    EXPECT_FALSE(editor->selectedFolderID().has_value());
    EXPECT_FALSE(editor->selectedSnippetID().has_value());
    EXPECT_TRUE(shown(QStringLiteral("noFolder")));
    EXPECT_FALSE(button(QStringLiteral("addSnippet"))->isEnabled());
    EXPECT_EQ(detailText(), QStringLiteral("选择一个片段进行编辑"));
}

TEST_F(EditorFixture, DeleteFolderStaysEnabledForAFolderThatVanishedAndThenDoesNothing) {
    const SnippetFolder a = folder(QStringLiteral("A"), 1), b = folder(QStringLiteral("B"), 1);
    store.setFolders({a, b});
    open();
    store.deleteFolder(a.id); // elsewhere, while the editor is open
    // The view still names the vanished folder as selected, while the detail side shows no folder.
    EXPECT_EQ(editor->selectedFolderID(), a.id);
    EXPECT_TRUE(button(QStringLiteral("deleteFolder"))->isEnabled());
    EXPECT_TRUE(shown(QStringLiteral("noFolder")));
    // The click asks nothing and removes nothing more, because the folder is already gone from the
    // store.
    click(QStringLiteral("deleteFolder"));
    EXPECT_EQ(folderIDs(), QList<QUuid>{b.id});
    EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST_F(EditorFixture, ChoosingAFolderKeepsTheSnippetChoiceForComingBack) {
    const SnippetFolder a = folder(QStringLiteral("A"), 2), b = folder(QStringLiteral("B"), 1);
    store.setFolders({a, b});
    open();
    snippetList()->setCurrentRow(1); // as a click does
    EXPECT_EQ(editor->selectedSnippetID(), a.snippets[1].id);
    folderList()->setCurrentRow(1);
    EXPECT_EQ(editor->selectedFolderID(), b.id);
    EXPECT_EQ(editor->selectedSnippetID(), a.snippets[1].id); // not B's: B's form is shown
    EXPECT_EQ(detailText(), QStringLiteral("folder form: B"));
    // B's snippet list has no current row while its folder form is shown.
    EXPECT_FALSE(snippetList()->currentId().has_value());
    folderList()->setCurrentRow(0);
    // Going back to A restores A2 as the current row and shows its form.
    EXPECT_EQ(snippetList()->currentId(), a.snippets[1].id);
    EXPECT_EQ(detailText(), QStringLiteral("snippet form: A2"));
}

TEST_F(EditorFixture, FormsEditTheStoreWhichSavesOnceAfterTheBurst) {
    const SnippetFolder a = folder(QStringLiteral("A"), 1);
    store.setFolders({a});
    // Writes the save queued by setFolders now, so the file holds exactly the folder a before any
    // edits.
    store.flushPendingSave();
    open();
    editor->selectSnippet(a.snippets[0].id);

    auto* title = shown<QLineEdit>(QStringLiteral("title"));
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Mail"));
    EXPECT_EQ(store.folders()[0].snippets[0].title, QStringLiteral("Mail"));
    EXPECT_EQ(rowTexts(snippetList()), QStringList{QStringLiteral("Mail")});
    EXPECT_EQ(title->cursorPosition(), 4); // redraws do not disturb the typing
    title->selectAll();
    QTest::keyClick(title, Qt::Key_Backspace);
    // An emptied title is stored empty, and its row shows the display name.
    EXPECT_EQ(rowTexts(snippetList()), QStringList{QStringLiteral("未命名片段")});
    EXPECT_TRUE(store.folders()[0].snippets[0].title.isEmpty());

    auto* content = shown<QPlainTextEdit>(QStringLiteral("content"));
    content->selectAll();
    QTest::keyClicks(content, QStringLiteral("hi"));
    EXPECT_EQ(store.folders()[0].snippets[0].content, QStringLiteral("hi"));
    shown<QCheckBox>(QStringLiteral("enabled"))->click();
    EXPECT_FALSE(store.folders()[0].snippets[0].isEnabled);
    // One write after the burst: until then the file holds what was there before.
    auto saved = [&] {
        return vault.load<QList<SnippetFolder>>(SnippetStore::fileName())
            .value_or(QList<SnippetFolder>());
    };
    EXPECT_TRUE(store.hasPendingSave());
    EXPECT_EQ(saved(), QList<SnippetFolder>{a});
    // Written off the main thread once the delay is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store.hasPendingSave(); }, 10000));
    // Once the delayed write has run, the file matches the store's current folders.
    EXPECT_EQ(saved(), store.folders());

    // The folder form.
    editor->selectSnippet(std::nullopt);
    // Clearing the snippet selection shows the folder form for the same folder.
    auto* name = shown<QLineEdit>(QStringLiteral("folderName"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Post"));
    EXPECT_EQ(store.folders()[0].title, QStringLiteral("Post"));
    EXPECT_EQ(rowTexts(folderList()), QStringList{QStringLiteral("Post")});
    shown<QCheckBox>(QStringLiteral("folderEnabled"))->click();
    EXPECT_FALSE(store.folders()[0].isEnabled);
}

TEST_F(EditorFixture, ATitleKeystrokeRedrawsItsOwnRowAlone) {
    const SnippetFolder a = folder(QStringLiteral("A"), 3);
    store.setFolders({a});
    open();
    editor->selectSnippet(a.snippets[1].id);
    // Row 0's item is kept so the test can see that the list reuses its items after a keystroke.
    const QListWidgetItem* first = snippetList()->item(0);

    // Nothing is selected in the title field before typing, so x is appended to A2, making A2x.
    QTest::keyClicks(shown<QLineEdit>(QStringLiteral("title")), QStringLiteral("x"));
    EXPECT_EQ(rowTexts(snippetList()), (QStringList{"A1", "A2x", "A3"}));
    EXPECT_EQ(snippetList()->item(0), first); // the list was not built again
    EXPECT_EQ(snippetList()->currentRow(), 1);
}

// A content of megabytes is shown at once and loads the rest while the window keeps drawing;
// typing in it reaches the store when the typing pauses, and before anything else: another
// field's edit, or a save asked for now (quitting, closing the window).
TEST_F(EditorFixture, LongContentLoadsWhileDrawingAndItsTypingReachesTheStore) {
    SnippetFolder a = folder(QStringLiteral("A"), 1);
    QString text;
    // At least three slices of content, so showing it spans several event-loop turns.
    while (text.size() < 3 * PlainTextMirror::sliceLength)
        text += QStringLiteral("一行文字 with a no-break\u00a0space\n");
    a.snippets[0].content = text;
    store.setFolders({a});
    store.flushPendingSave();
    open();
    editor->selectSnippet(a.snippets[0].id);
    auto* content = shown<QPlainTextEdit>(QStringLiteral("content"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->isReadOnly());
    // Right after selection only part of the content is in the document, and the field is
    // read-only.
    EXPECT_LT(content->document()->characterCount(), text.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !content->isReadOnly(); }, 60000));
    // characterCount counts the document's final paragraph separator, hence one more than the
    // text's length.
    EXPECT_EQ(content->document()->characterCount(), text.size() + 1);

    const auto stored = [&] { return store.folders()[0].snippets[0]; };
    content->setFocus();
    content->moveCursor(QTextCursor::Start);
    QTest::keyClicks(content, QStringLiteral("A"));
    EXPECT_EQ(stored().content, text) << "held back while typing";
    // The typed A reaches the store once typing pauses, allowed up to 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored().content.size() == text.size() + 1; }, 5000));
    EXPECT_EQ(stored().content, QStringLiteral("A") + text);

    QTest::keyClicks(content, QStringLiteral("B"));
    // Another field's edit pushes the held-back typing into the store first, so B and the enabled
    // change are both there right after the click.
    shown<QCheckBox>(QStringLiteral("enabled"))->click();
    EXPECT_EQ(stored().content, QStringLiteral("AB") + text);
    EXPECT_FALSE(stored().isEnabled);

    QTest::keyClicks(content, QStringLiteral("C"));
    // flushPendingSave writes at once, and the C typed just before must be in what it writes.
    store.flushPendingSave();
    const QList<SnippetFolder> saved =
        vault.load<QList<SnippetFolder>>(SnippetStore::fileName()).value_or(QList<SnippetFolder>());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].snippets.value(0).content, QStringLiteral("ABC") + text);

    // A form replaced while it holds typing hands it over as it goes.
    QTest::keyClicks(content, QStringLiteral("D"));
    editor->selectSnippet(std::nullopt);
    // Sending the deferred deletes destroys the replaced form now, and its held-back D must be in
    // the store by then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(stored().content, QStringLiteral("ABCD") + text);
}

// A screen reader toggles a box through its accessibility action, which sends no click: the
// store must follow all the same, so the box never shows a state the data does not have.
TEST_F(EditorFixture, AssistiveToggleActionsChangeTheStore) {
    const SnippetFolder a = folder(QStringLiteral("A"), 1);
    store.setFolders({a});
    open();
    // Triggers the toggle action through the widget's accessible interface, as a screen reader
    // does, without any mouse click.
    auto toggle = [](QWidget* box) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    struct Case {
        const char* box;
        std::function<bool()> stored;
    };
    const Case cases[] = {
        {"secret", [&] { return store.folders()[0].snippets[0].isSecret; }},
        {"enabled", [&] { return store.folders()[0].snippets[0].isEnabled; }},
        {"folderEnabled", [&] { return store.folders()[0].isEnabled; }},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.box);
        // The folderEnabled box sits on the folder form, so the snippet selection is cleared for
        // it. The other two boxes sit on the snippet form.
        editor->selectSnippet(name == QStringLiteral("folderEnabled")
                                  ? std::nullopt
                                  : std::optional(a.snippets[0].id));
        auto* box = shown<QCheckBox>(name);
        ASSERT_NE(box, nullptr) << c.box;
        const bool before = c.stored();
        // before is read from the store, so a toggle that changed only the box and not the data
        // would fail the next check.
        toggle(box);
        EXPECT_EQ(c.stored(), !before) << c.box;
        // The box is looked up again, since a form rebuilt after the store change would leave the
        // old box hidden.
        EXPECT_EQ(shown<QCheckBox>(name)->isChecked(), !before) << c.box;
        // Toggling back checks that the store follows in both directions.
        toggle(shown<QCheckBox>(name));
        EXPECT_EQ(c.stored(), before) << c.box;
        EXPECT_EQ(shown<QCheckBox>(name)->isChecked(), before) << c.box;
    }
}

TEST_F(EditorFixture, ThePickerMovesTheSnippetAndTheSelectionFollows) {
    const SnippetFolder a = folder(QStringLiteral("A"), 2), b = folder(QStringLiteral("B"), 1);
    store.setFolders({a, b});
    open();
    editor->selectSnippet(a.snippets[0].id);
    auto* picker = shown<QComboBox>(QStringLiteral("folderPicker"));
    ASSERT_EQ(picker->currentText(), QStringLiteral("A"));
    // The form holding the picker is kept, to check that moving the snippet does not replace that
    // form.
    QWidget* form = picker->parentWidget();

    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand as a user's
    // pick would emit it.
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    EXPECT_EQ(store.folders()[1].snippets.size(), 2);
    // The moved snippet is appended after B's own snippet, making two.
    EXPECT_EQ(store.folders()[1].snippets[1].id, a.snippets[0].id);
    EXPECT_EQ(editor->selectedFolderID(), b.id);
    EXPECT_EQ(editor->selectedSnippetID(), a.snippets[0].id);
    EXPECT_EQ(folderList()->currentId(), b.id);
    EXPECT_EQ(snippetList()->currentId(), a.snippets[0].id);
    // Row 1 of B's list is the moved snippet, and the same picker now shows B.
    EXPECT_EQ(snippetList()->currentRow(), 1);
    EXPECT_EQ(shown<QComboBox>(QStringLiteral("folderPicker")), picker);
    EXPECT_EQ(picker->currentText(), QStringLiteral("B"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(EditorFixture, SecretContentIsMaskedUntilRevealedAndAgainOnEveryReselection) {
    SnippetFolder a = folder(QStringLiteral("A"));
    a.snippets = {snippet(QStringLiteral("pw"), true), snippet(QStringLiteral("plain"))};
    a.snippets[1].content = QStringLiteral("two\nlines");
    store.setFolders({a});
    // 42 seconds is passed so the note can be checked for the configured delay rather than a
    // default.
    open(42);
    editor->selectSnippet(a.snippets[0].id);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("secretNote"))->text(),
              QStringLiteral("粘贴时带隐藏标记，其他剪贴板工具不会记录；42 "
                             "秒后自动清除剪贴板；编辑时默认遮挡。"));
    auto* masked = shown<QLineEdit>(QStringLiteral("maskedContent"));
    ASSERT_NE(masked, nullptr);
    // The masked field is a password-mode line edit holding the full content, while the plain
    // content editor is not shown at all.
    EXPECT_EQ(masked->echoMode(), QLineEdit::Password);
    EXPECT_EQ(masked->text(), QStringLiteral("pw content"));
    EXPECT_EQ(shown(QStringLiteral("content")), nullptr);

    click(QStringLiteral("reveal"));
    EXPECT_EQ(shown<QPlainTextEdit>(QStringLiteral("content"))->toPlainText(),
              QStringLiteral("pw content"));
    EXPECT_EQ(shown(QStringLiteral("maskedContent")), nullptr);
    click(QStringLiteral("conceal"));
    EXPECT_NE(shown(QStringLiteral("maskedContent")), nullptr);
    // The secret is left revealed before switching away, so coming back shows whether the mask is
    // applied again.
    click(QStringLiteral("reveal"));

    editor->selectSnippet(a.snippets[1].id);
    EXPECT_NE(shown(QStringLiteral("content")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("conceal")), nullptr); // only for secret snippets
    editor->selectSnippet(a.snippets[0].id);
    EXPECT_NE(shown(QStringLiteral("maskedContent")), nullptr);

    // Turning a snippet secret masks it at once and marks its row.
    editor->selectSnippet(a.snippets[1].id);
    // Checking secret on the snippet being shown masks it at once, with no reselection.
    shown<QCheckBox>(QStringLiteral("secret"))->click();
    EXPECT_TRUE(store.folders()[0].snippets[1].isSecret);
    EXPECT_NE(shown(QStringLiteral("maskedContent")), nullptr);

    // Typing into the masked field edits the content, line breaks and all.
    masked = shown<QLineEdit>(QStringLiteral("maskedContent"));
    // end(false) puts the caret at the end without selecting, so ! is appended. The content's line
    // break survives editing through the single-line field.
    masked->end(false);
    QTest::keyClicks(masked, QStringLiteral("!"));
    EXPECT_EQ(store.folders()[0].snippets[1].content, QStringLiteral("two\nlines!"));
}

TEST_F(EditorFixture, DraggingReordersFoldersAndSnippets) {
    const SnippetFolder a = folder(QStringLiteral("A"), 4), b = folder(QStringLiteral("B")),
                        c = folder(QStringLiteral("C"));
    store.setFolders({a, b, c});
    open();
    // A dropped on the lower half of C goes to the end.
    const QRect lastRow = folderList()->visualItemRect(folderList()->item(2));
    folderList()->dropSelectionAt(lastRow.center() + QPoint(0, lastRow.height() / 4));
    EXPECT_EQ(titlesOf(store.folders()),
              (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    // The dragged folder stays selected at its new place at the end.
    EXPECT_EQ(editor->selectedFolderID(), a.id);
    EXPECT_EQ(folderList()->currentId(), a.id);

    // A1 dropped on the upper half of A4 goes just before it.
    snippetList()->setCurrentRow(0);
    const QRect fourth = snippetList()->visualItemRect(snippetList()->item(3));
    snippetList()->dropSelectionAt(fourth.center() - QPoint(0, fourth.height() / 4));
    EXPECT_EQ(rowTexts(snippetList()), (QStringList{QStringLiteral("A2"), QStringLiteral("A3"),
                                                    QStringLiteral("A1"), QStringLiteral("A4")}));
    // The moved snippet stays the current row after the reorder.
    EXPECT_EQ(snippetList()->currentId(), a.snippets[0].id);
}

TEST_F(EditorFixture, ImportAppendsTheFoldersOfAClipyFileSelectsAndReports) {
    const SnippetFolder existing = folder(QStringLiteral("Existing"), 1);
    store.setFolders({existing});
    const QString file = QStringLiteral(TESSARIN_FIXTURES_DIR "/clipy-export.xml");
    // The same fixture file is queued twice, once for each import below.
    files.xmlAnswers = {file, file};
    open();

    editor->importFromClipy();
    EXPECT_EQ(files.asked,
              QStringList{QStringLiteral("openXML: 选择从 Clipy“编辑片段 → 导出”得到的 XML 文件")});
    // Imported folders follow the existing one, in the order the file lists them.
    ASSERT_EQ(titlesOf(store.folders()),
              (QStringList{QStringLiteral("Existing"), QStringLiteral("常用"),
                           QStringLiteral("Empty"), QStringLiteral("Code")}));
    // The existing folder is compared whole, so no field of it may change.
    EXPECT_EQ(store.folders()[0], existing);
    const SnippetFolder common = store.folders()[1];
    ASSERT_EQ(common.snippets.size(), 3);
    EXPECT_EQ(common.snippets[1].title, QStringLiteral("签名"));
    // Content with an ampersand, angle brackets and a line break is stored as those characters.
    EXPECT_EQ(common.snippets[1].content, QStringLiteral("此致\n敬礼 & <问候>"));
    EXPECT_EQ(common.snippets[2].title, QString());
    EXPECT_EQ(common.snippets[2].content, QStringLiteral("  indented\n\tand tabbed"));
    EXPECT_TRUE(store.folders()[2].snippets.isEmpty());
    // After import the first imported folder is selected, with no snippet.
    EXPECT_EQ(editor->selectedFolderID(), common.id);
    EXPECT_FALSE(editor->selectedSnippetID().has_value());
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, QStringLiteral("inform"));
    EXPECT_EQ(
        prompts.asked[0].texts,
        (QStringList{QStringLiteral("导入完成"),
                     QStringLiteral("已导入 3 个分组、5 个片段。存放密码的片段请勾选“机密内容”。\n"
                                    "导入后建议删除这个明文 XML 文件。")}));

    // Again: a second copy with ids of its own.
    editor->importFromClipy();
    // The first import left 4 folders, and the second adds the same 3 again, giving 7. Both folder
    // and snippet ids differ from the first copy's.
    ASSERT_EQ(store.folders().size(), 7);
    EXPECT_EQ(store.folders()[4].title, QStringLiteral("常用"));
    EXPECT_NE(store.folders()[4].id, common.id);
    EXPECT_NE(store.folders()[4].snippets[0].id, common.snippets[0].id);
    EXPECT_EQ(editor->selectedFolderID(), store.folders()[4].id);
}

TEST_F(EditorFixture, ImportThatIsCancelledOrFailsChangesNothing) {
    const SnippetFolder existing = folder(QStringLiteral("Existing"), 1);
    store.setFolders({existing});
    QTemporaryDir dir;
    const QString wrongRoot = dir.filePath(QStringLiteral("wrong.xml"));
    writeAll(wrongRoot, "<snippets><snippet><title>x</title></snippet></snippets>");
    const QString broken = dir.filePath(QStringLiteral("broken.xml"));
    writeAll(broken, "<folders><folder>");
    const QString huge = dir.filePath(QStringLiteral("huge.xml"));
    writeAll(huge, "<folders>");
    // The file is resized to 110,000,000 bytes so the import's size limit is hit.
    ASSERT_TRUE(QFile::resize(huge, 110'000'000)); // sparse
    // Answers in order: an empty path for a cancelled dialog, a file with the wrong root element,
    // truncated XML, a missing file, and the oversized file. The valid fixture comes last, for the
    // busy-dialog cancel below.
    files.xmlAnswers = {QString(), wrongRoot,
                        broken,    dir.filePath(QStringLiteral("gone.xml")),
                        huge,      QStringLiteral(TESSARIN_FIXTURES_DIR "/clipy-export.xml")};
    open();

    editor->importFromClipy(); // cancelled
    EXPECT_TRUE(prompts.asked.isEmpty());
    // The four failing files give four alerts, the fourth being the oversized one.
    for (int i = 0; i < 4; ++i)
        editor->importFromClipy();
    ASSERT_EQ(prompts.asked.size(), 4);
    EXPECT_TRUE(prompts.asked[3].texts.value(1).contains(QStringLiteral("超过了可导入的上限")))
        << prompts.asked[3].texts.value(1).toStdString();
    for (const auto& alert : prompts.asked) {
        EXPECT_EQ(alert.kind, QStringLiteral("alert"));
        EXPECT_EQ(alert.texts.value(0), QStringLiteral("导入失败"));
        EXPECT_FALSE(alert.texts.value(1).isEmpty());
    }
    // None of the failures changed the store or the selection.
    EXPECT_EQ(store.folders(), QList<SnippetFolder>{existing});
    EXPECT_EQ(editor->selectedFolderID(), existing.id);

    // "取消" on the busy dialog, pressed before the reader is done: nothing arrives, nothing
    // is reported. (Queued ahead of the reader's own "done".)
    QString cancelText;
    // Runs when the event loop next turns during the import below. It finds the progress dialog's
    // button, records its text and clicks it.
    QTimer::singleShot(0, editor.get(), [&] {
        auto* button = editor->findChild<QProgressDialog*>()->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        cancelText = button->text();
        button->click();
    });
    editor->importFromClipy();
    EXPECT_EQ(cancelText, QStringLiteral("取消"));
    // Still four prompts, so the cancelled import reported nothing.
    EXPECT_EQ(prompts.asked.size(), 4);
    EXPECT_EQ(store.folders(), QList<SnippetFolder>{existing});
}

TEST_F(EditorFixture, ExportWarnsFirstAndWritesAClipyFile) {
    // The title holds an ampersand and angle brackets, so the round trip through XML must keep
    // them as characters.
    SnippetFolder a = folder(QStringLiteral("A & <B>"), 1);
    a.snippets[0].isSecret = true;
    store.setFolders({a});
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.xml"));
    const QStringList warning{
        QStringLiteral("导出为明文文件？"),
        QStringLiteral("导出的 XML 不加密，会包含所有片段内容（包括机密片段）。"),
        QStringLiteral("继续导出")};
    open();

    // Declined: no save dialog at all.
    editor->exportToClipy();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].texts, warning);
    EXPECT_TRUE(files.asked.isEmpty());

    // Confirmed, then the save dialog cancelled: nothing written, nothing said.
    prompts.confirmAnswers = {true, true, true};
    editor->exportToClipy();
    // No path is queued yet, so the save dialog comes back cancelled.
    EXPECT_EQ(files.asked, QStringList{QStringLiteral("saveXML: Tessarin-snippets.xml")});
    EXPECT_FALSE(QFile::exists(target));

    // The second path points into folders that do not exist, so the last export fails.
    files.xmlAnswers = {target, dir.filePath(QStringLiteral("missing/folder/out.xml"))};
    editor->exportToClipy();
    EXPECT_EQ(modeOf(target), 0600); // secrets in plain text: the user's eyes only
    // Reading the written file back yields one folder with the same title and content.
    const QList<SnippetFolder> back = ClipyXML::importFolders(target);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].title, a.title);
    EXPECT_EQ(back[0].snippets.value(0).content, a.snippets[0].content);
    EXPECT_EQ(prompts.count(QStringLiteral("alert")), 0);

    editor->exportToClipy();
    ASSERT_EQ(prompts.count(QStringLiteral("alert")), 1);
    EXPECT_EQ(prompts.asked.last().texts.value(0), QStringLiteral("导出失败"));
    // A failed export leaves the store as it was.
    EXPECT_EQ(store.folders(), QList<SnippetFolder>{a});
}

// Under Breeze Dark the headings, the disabled rows, the empty panes and the secret switch's
// note stay readable.
TEST_F(EditorFixture, EveryTextIsReadableInADarkTheme) {
    // The palette is saved here and restored at the end, so later tests are not drawn dark.
    const QPalette original = QApplication::palette();
    QApplication::setPalette(darkPalette());
    SnippetFolder a = folder(QStringLiteral("A"), 2);
    a.snippets[1].isEnabled = false;
    SnippetFolder off = folder(QStringLiteral("Off"));
    off.isEnabled = false;
    store.setFolders({a, off});
    open();
    EXPECT_EQ(contrastFaults(editor.get()), QStringList()) << "folder form";
    // A selected row's icon turns the selection's text colour, as its text does (here as light
    // as the text beside an unselected one).
    const QListWidgetItem* row = folderList()->item(0);
    const QSize size(16, 16);
    // The icon's selected mode is drawn at 16 by 16 and scanned for any pixel above half opacity
    // with a lightness over 200 on Qt's 0 to 255 scale.
    const QImage selected = row->icon().pixmap(size, QIcon::Selected).toImage();
    ASSERT_FALSE(selected.isNull());
    bool light = false;
    for (int y = 0; y < selected.height() && !light; ++y)
        for (int x = 0; x < selected.width() && !light; ++x)
            light = selected.pixelColor(x, y).alpha() > 128 &&
                    selected.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(light);
    editor->selectSnippet(a.snippets[0].id);
    EXPECT_EQ(contrastFaults(editor.get()), QStringList()) << "snippet form";
    // With no folder selected, the empty panes are checked as well.
    editor->selectFolder(std::nullopt);
    EXPECT_EQ(contrastFaults(editor.get()), QStringList()) << "nothing selected";
    editor.reset();
    QApplication::setPalette(original);
}

// Without a mouse: the toolbar buttons are Tab stops with shortcuts, Tab types a tab in the
// content while Ctrl+Tab leaves it, and every control has a name for screen readers.
TEST_F(EditorFixture, KeyboardAndScreenReaderReachEverything) {
    const SnippetFolder a = folder(QStringLiteral("A"), 1);
    store.setFolders({a});
    open();
    // The editor is made the active window so key events and focus changes reach its widgets.
    QApplication::setActiveWindow(editor.get());
    for (const char* name :
         {"addFolder", "deleteFolder", "importExport", "addSnippet", "deleteSnippet"})
        EXPECT_TRUE(button(QString::fromLatin1(name))->focusPolicy() & Qt::TabFocus) << name;
    // + and − are plain buttons: no menu on a long press, no drop-down arrow.
    for (const char* name : {"addFolder", "deleteFolder", "addSnippet", "deleteSnippet"}) {
        EXPECT_TRUE(button(QString::fromLatin1(name))->actions().isEmpty()) << name;
        EXPECT_EQ(button(QString::fromLatin1(name))->menu(), nullptr) << name;
    }
    EXPECT_EQ(unnamedControls(editor.get()), QStringList()) << "folder form";

    folderList()->setFocus();
    // Ctrl+Shift+N adds a folder and selects it, and Ctrl+N then adds a snippet to that new
    // folder.
    QTest::keyClick(folderList(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(store.folders().size(), 2);
    EXPECT_EQ(editor->selectedFolderID(), store.folders()[1].id);
    QTest::keyClick(folderList(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(store.folders()[1].snippets.size(), 1);
    EXPECT_EQ(editor->selectedSnippetID(), store.folders()[1].snippets[0].id);
    EXPECT_EQ(unnamedControls(editor.get()), QStringList()) << "snippet form";

    auto* content = shown<QPlainTextEdit>(QStringLiteral("content"));
    content->setFocus();
    QTest::keyClick(content, Qt::Key_Tab);
    EXPECT_EQ(store.folders()[1].snippets[0].content, QStringLiteral("\t"));
    // Ctrl+Tab moves focus out of the content and types nothing, so the content is still a single
    // tab.
    QTest::keyClick(content, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_NE(QApplication::focusWidget(), content);
    EXPECT_EQ(store.folders()[1].snippets[0].content, QStringLiteral("\t"));
}

// Long titles end in "…" inside the lists rather than widening them, and never push the
// secret switch's note out of the form.
TEST_F(EditorFixture, LongTitlesElideAndTheSecretNoteStaysWhole) {
    // 120 wide characters followed by " end", far wider than either list at a 900 pixel window.
    const QString longTitle = QString(120, QChar(u'长')) + QStringLiteral(" end");
    SnippetFolder a = folder(longTitle, 1);
    a.snippets[0].title = longTitle;
    store.setFolders({a, folder(QStringLiteral("B"))});
    open();
    editor->resize(900, 560);
    editor->selectSnippet(a.snippets[0].id);
    QApplication::processEvents();
    for (ReorderList* list : {folderList(), snippetList()}) {
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << list->objectName().toStdString();
        // The first row fits inside the viewport, so the title is elided rather than scrolled.
        EXPECT_LE(list->visualItemRect(list->item(0)).right(), list->viewport()->width());
    }
    auto* note = shown<QLabel>(QStringLiteral("secretNote"));
    ASSERT_NE(note, nullptr);
    QWidget* pane = note->window();
    // The note's rectangle, mapped into window coordinates, must end within the window's width.
    const QRect shown = QRect(note->mapTo(pane, QPoint()), note->size());
    EXPECT_LE(shown.right(), pane->width());
    // Its height is at least what word wrap needs at its width, so no line of the note is cut off.
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
}

// Folder and snippet titles that look like HTML show as the characters they are in the lists'
// rows, their tool tips and every label.
TEST_F(EditorFixture, TitlesAreNeverReadAsRichText) {
    const QString hostile = QStringLiteral("<h1>BIG</h1><img src=\"/tmp/x.png\">");
    store.setFolders({folder(hostile, 2)});
    open();
    // Selecting the first snippet shows its form, so that snippet's title appears in labels too.
    snippetList()->setCurrentId(store.folders()[0].snippets[0].id);
    const QStringList texts = renderedTexts(*editor);
    EXPECT_TRUE(texts.contains(hostile));
    EXPECT_TRUE(texts.contains(hostile + QStringLiteral("1")));
    // Every rendered text containing BIG must hold the whole title as characters. Rendered as
    // HTML, it would show BIG without the tags.
    for (const QString& text : texts) {
        if (text.contains(QStringLiteral("BIG"))) {
            EXPECT_TRUE(text.contains(hostile)) << text.toStdString();
        }
    }
}
