/*
 * Widget tests for the transfer window's chat: the composer, dropped files, message bubbles with
 * their copy buttons, menus and long-text views, and the scrolling list. TransferWindowTest
 * supplies the controller, view, pasteboard, revealed list and postFromDevice, which posts as a
 * device and returns the HTTP status. Bubbles appear and lay out through the event loop, so the
 * tests wait with qWaitFor or short waits before measuring. Widgets are found by object name, so
 * the names used here must match the ones the views set.
 */
#include "TransferWindowFixture.h"

#include "support/ImageFixtures.h"
#include "transfer/TransferRouter.h"
#include "transfer/TransferSession.h"
#include "ui/MainMenu.h"
#include "ui/transfer/BubbleLabel.h"
#include "ui/transfer/ComposerField.h"
#include "ui/transfer/ContentUnavailableView.h"
#include "ui/transfer/ImageThumbnail.h"
#include "ui/transfer/LongTextView.h"
#include "ui/transfer/SendButton.h"
#include "ui/transfer/SymbolButton.h"
#include "ui/transfer/TransferChat.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

using namespace tessarin;
using namespace tessarin::test;
using Kind = TransferController::State::Kind;

namespace {

// Joins count copies of line with separator; an empty separator simply concatenates them.
QString repeated(const QString& line, int count, const QString& separator) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(line);
    return lines.join(separator);
}

} // namespace

// A text is long above 600 characters or above 12 lines. The five-code-point family counts as one
// character, so 600 of them (4800 UTF-16 units) are not long. Blank lines do not count: 12 lines
// with two blank ones between each make 34 lines and are not long, while 20 lines are.
TEST(MessageBubble, LongTextRules) {
    const QString family =
        QStringLiteral("👨‍👩‍👧"); // one character of five code points
    struct Row {
        const char* name;
        QString text;
        bool isLong;
    };
    const Row rows[] = {
        {"600 characters", QString(600, u'x'), false},
        {"601 characters", QString(601, u'x'), true},
        {"600 families", repeated(family, 600, {}), false},
        {"12 lines", repeated(QStringLiteral("line"), 12, QStringLiteral("\n")), false},
        {"13 lines", repeated(QStringLiteral("line"), 13, QStringLiteral("\n")), true},
        {"12 lines between blank ones", repeated(QStringLiteral("l"), 12, QStringLiteral("\n\n\n")),
         false},
        {"20 lines between blank ones", repeated(QStringLiteral("l"), 20, QStringLiteral("\n\n")),
         true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MessageBubble::isLongText(row.text), row.isLong) << row.name;
}

class TransferChatTest : public TransferWindowTest {
protected:
    TransferChat* chat() const { return view->findChild<TransferChat*>(); }
    QList<MessageBubble*> bubbles() const { return chat()->bubbles(); }
    // Polls the bubble count for up to 5 s, since bubbles are added through the event loop.
    bool waitForMessages(qsizetype n) {
        return QTest::qWaitFor([&] { return bubbles().size() == n; }, 5000);
    }
    // Sends a drag-enter and then a drop at the chat's centre. The enter is expected to be
    // accepted even while stopped, and the drop highlight is on after the enter and off after the
    // drop.
    void dropFiles(const QList<QUrl>& urls, bool* accepted) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = chat()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chat(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(chat()->isDropTargeted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chat(), &drop);
        EXPECT_FALSE(chat()->isDropTargeted());
        *accepted = drop.isAccepted();
    }
};

TEST_F(TransferChatTest, ComposerWorksOnlyWhileRunning) {
    // Replaces the fixture's controller with a new one on loopback, so its draft is set before any
    // window exists.
    controller = nullptr;
    makeController(loopback());
    controller->setDraft(QStringLiteral("typed before")); // survives the window
    show();
    auto* field = child<ComposerField>(QStringLiteral("draftField"));
    auto* send = child<SendButton>(QStringLiteral("send"));
    auto* composer = child(QStringLiteral("composer"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("typed before"));
    EXPECT_TRUE(composer->isEnabled());
    EXPECT_TRUE(send->isEnabled());

    // Stopping disables the whole composer and shows the not-started empty state, but the draft is
    // kept.
    controller->stop();
    EXPECT_FALSE(composer->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(child<SymbolButton>(QStringLiteral("attach"))->isEnabled());
    EXPECT_FALSE(child<SymbolButton>(QStringLiteral("sendClipboard"))->isEnabled());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(child<ContentUnavailableView>(QStringLiteral("emptyState"))->title(),
              QStringLiteral("会话未开始"));
    EXPECT_EQ(controller->draft(), QStringLiteral("typed before"));

    controller->start();
    EXPECT_TRUE(composer->isEnabled());
    EXPECT_EQ(child<ContentUnavailableView>(QStringLiteral("emptyState"))->title(),
              QStringLiteral("还没有消息"));

    // Blank text cannot be sent; Alt+Return breaks the line, Return sends.
    field->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(controller->messages().isEmpty());
    field->setPlainText(QStringLiteral("hello"));
    EXPECT_TRUE(send->isEnabled());
    field->moveCursor(QTextCursor::End);
    // Alt+Return inserts a line break, so the draft becomes two lines.
    QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(field, QStringLiteral("world"));
    EXPECT_EQ(controller->draft(), QStringLiteral("hello\nworld"));
    // Plain Return sends the draft and empties the field.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(controller->messages().size(), 1);
    EXPECT_EQ(controller->messages()[0].payload.text, QStringLiteral("hello\nworld"));
    EXPECT_TRUE(field->toPlainText().isEmpty());
    // Ctrl+Return and the button send as well.
    QTest::keyClicks(field, QStringLiteral("two"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("three"));
    send->click();
    // Waits until all three bubbles show, then checks that the last message came from the button.
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(controller->messages()[2].payload.text, QStringLiteral("three"));
    EXPECT_FALSE(child<ContentUnavailableView>(QStringLiteral("emptyState"))->isVisible());
}

TEST_F(TransferChatTest, DroppedFilesArePostedOnlyWhileRunning) {
    show();
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes");
    file.close();
    const QList<QUrl> urls{QUrl::fromLocalFile(file.fileName()),
                           QUrl(QStringLiteral("https://example.com/page"))};

    // While stopped the drop is refused, and restarting afterwards posts nothing from it.
    controller->stop();
    bool accepted = true;
    dropFiles(urls, &accepted);
    EXPECT_FALSE(accepted);
    controller->start();
    EXPECT_TRUE(controller->messages().isEmpty());

    dropFiles(urls, &accepted);
    EXPECT_TRUE(accepted);
    // Only the local file becomes a message; the web link is skipped.
    ASSERT_TRUE(waitForMessages(1)); // the web link is left out
    EXPECT_EQ(controller->messages()[0].payload.filePath, file.fileName());
    // A drop of only web links is still accepted but adds no message.
    dropFiles({QUrl(QStringLiteral("https://example.com/only"))}, &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(controller->messages().size(), 1);
}

TEST_F(TransferChatTest, BubblesShowWhoSentWhatAndOfferTheirActions) {
    show();
    const QString photo = dir.filePath(QStringLiteral("Holiday.JPG"));
    {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(photo, "JPEG"));
    }
    // 200 is the HTTP status for the device's post; the messages are the device's text, then the
    // shared photo, then the 601-character draft.
    ASSERT_EQ(postFromDevice("text", "from the phone"), 200);
    controller->shareFiles({QUrl::fromLocalFile(photo)});
    controller->setDraft(QString(601, u'x'));
    controller->sendDraft();
    ASSERT_TRUE(waitForMessages(3));
    const QList<MessageBubble*> shown = bubbles();
    QTest::qWait(50); // laid out

    // Sender names: the device's, or this computer.
    EXPECT_FALSE(shown[0]->isFromMac());
    EXPECT_EQ(shown[0]->senderName(), QStringLiteral("Pixel"));
    EXPECT_EQ(shown[1]->senderName(), QStringLiteral("这台电脑"));
    // Device bubbles keep to the left edge, this computer's to the right.
    const int listWidth = chat()->list()->viewport()->width();
    // Device bubbles sit in the first third of the list width; this computer's reach into the last
    // third.
    EXPECT_LT(shown[0]->findChild<QWidget*>(QStringLiteral("content"))->mapTo(chat(), QPoint()).x(),
              listWidth / 3);
    QWidget* right = shown[2]->findChild<QWidget*>(QStringLiteral("content"));
    EXPECT_GT(right->mapTo(chat(), QPoint(right->width(), 0)).x(), listWidth * 2 / 3);

    // A .JPG gets a thumbnail, loaded off the main thread.
    ASSERT_NE(shown[1]->thumbnail(), nullptr);
    // The thumbnail is 240 × 180 both before and after it loads: 640 × 480 scaled to 180 high is
    // 240 wide, so loading changes nothing in the layout.
    EXPECT_EQ(shown[1]->thumbnail()->size(), QSize(240, 180));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown[1]->thumbnail()->isLoaded(); }, 5000));
    EXPECT_EQ(shown[1]->thumbnail()->size(), QSize(240, 180)); // 4:3 at 180 high
    EXPECT_EQ(shown[0]->thumbnail(), nullptr);

    // A long text: collapsed with "展开全部", open with "收起".
    auto* expand = shown[2]->findChild<QPushButton*>(QStringLiteral("expand"));
    ASSERT_NE(expand, nullptr);
    EXPECT_EQ(expand->text(), QStringLiteral("展开全部"));
    expand->click();
    EXPECT_TRUE(shown[2]->isExpanded());
    EXPECT_EQ(expand->text(), QStringLiteral("收起"));
    EXPECT_EQ(shown[0]->findChild<QPushButton*>(QStringLiteral("expand")), nullptr);

    // The copy button: there once hovered, beside the content at its foot, a check mark for
    // 1.2 s after a click.
    EXPECT_EQ(shown[0]->copyButton(), nullptr);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(shown[0], &enter);
    SymbolButton* copy = shown[0]->copyButton();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isShown());
    EXPECT_TRUE(copy->isVisible());
    EXPECT_EQ(copy->toolTip(), QStringLiteral("复制文字"));
    const QRect content = shown[0]->findChild<QWidget*>(QStringLiteral("content"))->geometry();
    // On a device bubble, which is on the left, the copy button goes right of the content; on a
    // file bubble from this computer it goes left of the content.
    EXPECT_GT(copy->x(), content.right());
    EXPECT_LE(copy->geometry().bottom(), shown[0]->height());
    EXPECT_GT(copy->geometry().bottom(), content.center().y());
    QApplication::sendEvent(shown[1], &enter);
    ASSERT_NE(shown[1]->copyButton(), nullptr);
    EXPECT_EQ(shown[1]->copyButton()->toolTip(), QStringLiteral("复制文件"));
    EXPECT_LT(shown[1]->copyButton()->geometry().right(),
              shown[1]->findChild<QWidget*>(QStringLiteral("content"))->x());
    copy->click();
    EXPECT_EQ(pasteboard.plainText(), QStringLiteral("from the phone"));
    EXPECT_EQ(copy->symbolName(), QStringLiteral("checkmark"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(shown[0], &leave);
    // While the check mark shows, leaving keeps the button. It hides, with its normal symbol back,
    // once didCopy ends within 3 s.
    EXPECT_TRUE(copy->isShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown[0]->didCopy(); }, 3000));
    EXPECT_FALSE(copy->isShown());
    EXPECT_EQ(copy->symbolName(), QStringLiteral("doc.on.doc"));

    // The menus: files can be shown in the file manager; removing drops the message only.
    std::unique_ptr<QMenu> textMenu(shown[0]->createContextMenu(nullptr));
    QStringList titles;
    for (QAction* action : textMenu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // A text bubble's menu: copy, a separator, and remove from the conversation.
    EXPECT_EQ(titles, (QStringList{"复制", "-", "从对话中移除"}));
    std::unique_ptr<QMenu> fileMenu(shown[1]->createContextMenu(nullptr));
    // A file bubble's menu has four entries: index 1 shows the file in the file manager and index
    // 3 removes the message.
    ASSERT_EQ(fileMenu->actions().size(), 4);
    EXPECT_EQ(fileMenu->actions()[1]->text(), QStringLiteral("在文件管理器中显示"));
    fileMenu->actions()[1]->trigger();
    shown[1]->findChild<QPushButton*>(QStringLiteral("reveal"))->click();
    // The menu entry and the bubble's reveal button each reveal the photo once.
    EXPECT_EQ(revealed, (QStringList{photo, photo}));
    fileMenu->actions()[3]->trigger();
    ASSERT_TRUE(waitForMessages(2));
    // Removing the message keeps the file on disk.
    EXPECT_TRUE(QFile::exists(photo));
    // The bubbles that remain are the same objects, and the long text keeps its expanded state.
    EXPECT_EQ(bubbles()[0], shown[0]); // the others are kept, not rebuilt
    EXPECT_TRUE(bubbles()[1]->isExpanded());
}

namespace {

// What a label or tool tip puts on screen for `text` in `format`.
QString rendered(const QString& text, Qt::TextFormat format) {
    // Plain text, or AutoText that mightBeRichText judges plain, shows as it is; anything else is
    // parsed as HTML, so "<b>bold</b> words" in AutoText would show as "bold words".
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

} // namespace

// Names, file names and texts from a device that look like HTML show as the characters
// they are, in every label and tool tip of the window.
TEST_F(TransferChatTest, WhatDevicesSendIsNeverReadAsRichText) {
    show();
    const QString name = QStringLiteral("<h1 style=color:red>BIG!");
    // The device name goes into the header percent-encoded.
    const QByteArray header = QUrl::toPercentEncoding(name);
    ASSERT_EQ(postFromDevice("text", "<b>bold</b> words", "phone-0001", header), 200);
    // A file of this computer's may be named so; one from a device loses its brackets.
    const QString fileName = QStringLiteral("<b>粗体.txt");
    QFile file(dir.filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    controller->shareFiles({QUrl::fromLocalFile(file.fileName())});
    ASSERT_TRUE(waitForMessages(2));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view->findChildren<QLabel*>(QStringLiteral("peerName")).isEmpty(); }));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    for (MessageBubble* bubble : bubbles())
        QApplication::sendEvent(bubble, &enter); // their copy buttons, with tool tips
    QTest::qWait(50);

    // Each piece either shows whole, with its tags as characters, or not at all.
    const std::pair<QString, QString> pieces[] = {{QStringLiteral("BIG!"), name},
                                                  {QStringLiteral("bold"), "<b>bold</b> words"},
                                                  {QStringLiteral("粗体.txt"), fileName}};
    QStringList shown;
    for (QLabel* label : view->findChildren<QLabel*>())
        shown.append(rendered(label->text(), label->textFormat()));
    QStringList tips;
    for (QWidget* widget : view->findChildren<QWidget*>())
        if (!widget->toolTip().isEmpty()) tips.append(rendered(widget->toolTip(), Qt::AutoText));
    for (const QString& text : shown + tips) {
        for (const auto& [fragment, whole] : pieces)
            if (text.contains(fragment)) {
                EXPECT_TRUE(text.contains(whole)) << text.toStdString();
            }
    }
    // And they are there: the device's name in its row's tip, the file's name in its own.
    EXPECT_TRUE(tips.contains(name));
    EXPECT_TRUE(tips.contains(fileName));
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>bold</b> words")));
    EXPECT_EQ(bubbles()[0]->senderName(), name);
}

// A long link gets invisible break chances for the display; Ctrl+C, the window's Edit
// command and the bubble's menu copy exactly the selected characters of the message.
TEST_F(TransferChatTest, CopyingASelectionTakesExactlyItsCharacters) {
    makeController(loopback());
    QMainWindow window;
    MainMenu mainMenu({});
    // The view sits in a QMainWindow with MainMenu attached, as it does in the program.
    auto* content = new TransferView({settings, *controller, &pasteboard, {}});
    window.setCentralWidget(content);
    mainMenu.attach(window);
    window.resize(900, 620);
    window.show();
    window.activateWindow();
    // The window must be active for the key click and the clipboard to work.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QString text = QStringLiteral("see https://example.com/") + QString(60, u'x') +
                         QStringLiteral("\nnext line");
    ASSERT_EQ(postFromDevice("text", text.toUtf8()), 200);
    auto* chat = content->findChild<TransferChat*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->bubbles().size() == 1; }, 5000));
    MessageBubble* bubble = chat->bubbles().first();
    auto* label = bubble->findChild<BubbleLabel*>(QStringLiteral("text"));
    ASSERT_NE(label, nullptr);
    const QString shown = label->text();
    // Position of the first zero-width break in the displayed text; more than 5 leaves room for a
    // selection that starts before it.
    const qsizetype firstBreak = shown.indexOf(QChar(0x200B));
    ASSERT_GT(firstBreak, 5);
    QClipboard* clipboard = QGuiApplication::clipboard();

    label->setFocus();
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Ctrl+C", [&] { QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier); }},
        {"the bubble's menu",
         [&] {
             std::unique_ptr<QMenu>(bubble->createContextMenu(nullptr))->actions()[0]->trigger();
         }},
    };
    for (const auto& [name, copy] : ways) {
        SCOPED_TRACE(name);
        clipboard->clear();
        // Ten displayed characters around the break hold nine characters of the message, because
        // the inserted U+200B is dropped; nothing before the first break is shifted, so
        // text.mid(firstBreak - 5, 9) is the expected copy.
        label->setSelection(int(firstBreak - 5), 10); // across a break chance
        copy();
        EXPECT_EQ(clipboard->text(), text.mid(firstBreak - 5, 9));
        clipboard->clear();
        // The full displayed length maps back to the exact message, line break included.
        label->setSelection(0, int(shown.size())); // all of it, its line break too
        copy();
        EXPECT_EQ(clipboard->text(), text);
    }
    // Selecting everything, then copying.
    label->setSelection(0, 0);
    clipboard->clear();
    label->selectAll();
    label->copy();
    EXPECT_EQ(clipboard->text(), text);
    // Nothing selected: the menu copies the whole message.
    label->setSelection(0, 0);
    ASSERT_FALSE(label->hasSelectedText());
    // With no selection, the menu's first action copies the whole message; this is checked through
    // the fixture's pasteboard.
    std::unique_ptr<QMenu>(bubble->createContextMenu(nullptr))->actions()[0]->trigger();
    EXPECT_EQ(pasteboard.plainText(), text);
}

namespace {

// A press or release carries LeftButton as its button; a move carries NoButton, with the held
// buttons in held, as Qt reports a drag.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// An opened long text gets a view of its own that lays it out turn by turn; it ends as tall
// as its lines, and what is selected in it is copied as the message has it.
TEST_F(TransferChatTest, AnOpenedLongTextIsLaidOutInTurnsAndCopiesExactly) {
    show();
    QString text;
    // About 4000 words, a 3000-character link with no spaces, and a last line in Chinese, so the
    // layout takes several turns.
    for (int i = 0; i < 4000; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    text += QStringLiteral("\nhttps://example.com/") + QString(3000, u'z') + u'\n' +
            QStringLiteral("末行");
    ASSERT_EQ(postFromDevice("text", text.toUtf8()), 200);
    ASSERT_TRUE(waitForMessages(1));
    MessageBubble* bubble = bubbles().first();
    auto* label = bubble->findChild<BubbleLabel*>(QStringLiteral("text"));
    const int collapsedHeight = bubble->height();
    bubble->findChild<QPushButton*>(QStringLiteral("expand"))->click();
    LongTextView* open = bubble->longText();
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(label->isVisible());
    // Up to 30 s, since the view lays the text out over several turns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->isLaidOut(); }, 30000));
    QTest::qWait(50); // the bubble follows its last height
    // The view ends as tall as its lines at its own width.
    EXPECT_EQ(open->height(), open->heightAt(open->width()));
    EXPECT_GT(bubble->height(), collapsedHeight * 5);
    const QWidget* content = bubble->findChild<QWidget*>(QStringLiteral("content"));
    EXPECT_TRUE(content->rect().contains(open->geometry()));
    EXPECT_LE(open->width(), content->width());

    // A drag over all of it selects all of it; Ctrl+C copies it.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A drag from the top-left corner to the bottom-right selects every character.
    sendMouse(open, QEvent::MouseButtonPress, {0, 1}, Qt::LeftButton);
    sendMouse(open, QEvent::MouseMove, {open->width() - 1, open->height() - 1}, Qt::LeftButton);
    sendMouse(open, QEvent::MouseButtonRelease, {open->width() - 1, open->height() - 1}, {});
    EXPECT_EQ(open->selectedText(), text);
    open->setFocus();
    QTest::keyClick(open, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), text);
    // A part of it, from the bubble's menu.
    const qsizetype link = text.indexOf(QStringLiteral("https"));
    // Forty characters starting 3 before the link; the menu copies exactly those characters of the
    // message.
    open->setSelection(link - 3, 40);
    clipboard->clear();
    std::unique_ptr<QMenu>(bubble->createContextMenu(nullptr))->actions()[0]->trigger();
    EXPECT_EQ(clipboard->text(), text.mid(link - 3, 40));

    // Closed again: the label with the first lines, and the view gone.
    bubble->findChild<QPushButton*>(QStringLiteral("expand"))->click();
    EXPECT_EQ(bubble->longText(), nullptr);
    EXPECT_TRUE(label->isVisible());
}

TEST_F(TransferChatTest, ScrollsToTheNewestMessage) {
    makeController(loopback());
    controller->activate();
    // Thirty messages are enough to overflow the 600-high window, so the list has a scroll range.
    for (int i = 0; i < 30; ++i) {
        controller->setDraft(QStringLiteral("message %1").arg(i));
        controller->sendDraft();
    }
    show({900, 600});
    QScrollBar* bar = chat()->list()->verticalScrollBar();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    // Even when scrolled to the top, a new message scrolls the list to the bottom.
    bar->setValue(0);
    controller->setDraft(QStringLiteral("newest"));
    controller->sendDraft();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 3000));

    // Removing the last message scrolls to the new last one; an emptied list shows the
    // empty state.
    bar->setValue(0);
    // Removing the last message scrolls to the new last one.
    controller->removeMessage(controller->messages().last());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 3000));
    // Stopping clears the conversation, so every bubble goes and the empty state shows.
    controller->stop();
    EXPECT_TRUE(bubbles().isEmpty());
    EXPECT_TRUE(child<ContentUnavailableView>(QStringLiteral("emptyState"))->isVisible());
}

TEST_F(TransferChatTest, BubblesFitTheirTextAtEveryWidth) {
    show({900, 620});
    QStringList lines;
    // Twenty long lines of Chinese make a long text that shows clamped; the 300-character message
    // below stays short but wraps.
    for (int i = 1; i <= 20; ++i)
        lines.append(QStringLiteral("第 %1 行：一段会在窄窗口里换行的比较长的文字").arg(i));
    ASSERT_EQ(postFromDevice("text", lines.join(u'\n').toUtf8()), 200);
    ASSERT_EQ(postFromDevice("text", QString(300, u'字').toUtf8()), 200);
    ASSERT_TRUE(waitForMessages(2));
    const QList<MessageBubble*> shown = bubbles();
    auto* clamped = shown[0]->findChild<QLabel*>(QStringLiteral("text"));
    auto* wrapped = shown[1]->findChild<QLabel*>(QStringLiteral("text"));
    // The whole text in its label, the label in its bubble, the bubble in its row.
    const auto fits = [&](MessageBubble* bubble, QWidget* text) {
        QWidget* content = bubble->findChild<QWidget*>(QStringLiteral("content"));
        return text->height() == text->heightForWidth(text->width()) &&
               content->geometry().contains(text->geometry().translated(content->pos())) &&
               bubble->rect().contains(content->geometry()) &&
               bubble->height() == bubble->heightForWidth(bubble->width());
    };
    QTest::qWait(50);
    EXPECT_TRUE(fits(shown[0], clamped));
    EXPECT_TRUE(fits(shown[1], wrapped));
    const int wideWidth = wrapped->width();
    const int wideHeight = wrapped->height();

    // A wider window widens the wrapped label, so it needs fewer lines and less height.
    view->resize(1300, 620);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapped->width() > wideWidth; }));
    QTest::qWait(50);
    EXPECT_LT(wrapped->height(), wideHeight);
    EXPECT_TRUE(fits(shown[0], clamped));
    EXPECT_TRUE(fits(shown[1], wrapped));

    // Opened and closed again, the long text takes its room and gives it back.
    const int collapsed = shown[0]->height();
    // Expanding swaps the clamped label for a LongTextView; collapsing gives back exactly the old
    // height.
    shown[0]->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown[0]->height() > collapsed; }));
    LongTextView* open = shown[0]->longText();
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->isLaidOut(); }));
    QTest::qWait(50);
    EXPECT_TRUE(fits(shown[0], open));
    open->selectAll();
    // The opened view holds the whole text, not only the first lines the label showed.
    EXPECT_EQ(open->selectedText(), lines.join(u'\n'));
    shown[0]->setExpanded(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown[0]->height() == collapsed; }));
    EXPECT_TRUE(fits(shown[0], clamped));
}

TEST_F(TransferChatTest, APhonesFileShowsAsPendingUntilItArrives) {
    show();
    // Emoji from a device, for the picture below: whole and in colour.
    ASSERT_EQ(postFromDevice("text", "好的 👍🏽 ❤️ 👨‍👩‍👧‍👦 שלום"),
              200);
    ASSERT_TRUE(waitForMessages(1));
    QTcpSocket phone;
    phone.connectToHost(QStringLiteral("127.0.0.1"), controller->port());
    ASSERT_TRUE(phone.waitForConnected(5000));
    // The header announces 1,000,000 bytes but only the first 300,000 are sent, so the upload
    // stays pending; the file name is percent-encoded in the query.
    const QByteArray body(1'000'000, 'p');
    phone.write("POST /t/" + controller->session()->token().toUtf8() +
                "/file?name=%E5%BD%95%E9%9F%B3.m4a HTTP/1.1\r\nX-Tessarin-Device: phone-0001"
                "\r\nX-Tessarin-Name: Pixel\r\nContent-Length: 1000000\r\n\r\n" +
                body.left(300'000));
    QWidget* pending = child(QStringLiteral("incomingFiles"));
    ASSERT_TRUE(pending);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pending->isVisible() && !controller->incoming().isEmpty() &&
                   controller->incoming().first().received == 300'000;
        },
        5000));
    EXPECT_FALSE(child(QStringLiteral("emptyState"))->isVisible());
    const QStringList texts = [&] {
        QStringList all;
        for (QLabel* label : pending->findChildren<QLabel*>())
            all.append(label->text());
        return all;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("Pixel")));
    // 300,000 of 1,000,000 bytes is 30%, and the size shows as 1 MB.
    EXPECT_TRUE(texts.contains(QStringLiteral("接收中 30% · 1 MB")))
        << texts.join(u'|').toStdString();
    // For people to look at, with the test artifacts.
    const QString folder =
        qEnvironmentVariable("TESSARIN_ARTIFACTS_DIR", QStringLiteral(TESSARIN_ARTIFACTS_DIR));
    QDir().mkpath(folder);
    view->grab().save(folder + QStringLiteral("/transfer-window-incoming.png"));

    // The rest of the body completes the upload: the message is posted, the pending row hides, and
    // the name is decoded.
    phone.write(body.mid(300'000));
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pending->isVisible(); }, 5000));
    EXPECT_EQ(bubbles().last()->message().name, QStringLiteral("录音.m4a"));
}

TEST_F(TransferChatTest, AFileDevicesCannotDownloadSaysSo) {
    QTemporaryDir files;
    const QString small = files.filePath(QStringLiteral("small.bin"));
    const QString large = files.filePath(QStringLiteral("large.bin"));
    for (const auto& [path, size] :
         {std::pair{small, qint64(10)}, std::pair{large, TransferRouter::maxServedFileBytes + 1}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size)); // sparse: nothing is written
    }
    show();
    controller->shareFiles({QUrl::fromLocalFile(small), QUrl::fromLocalFile(large)});
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_FALSE(bubbles()[0]->findChild<QLabel*>(QStringLiteral("tooLarge")));
    QLabel* note = bubbles()[1]->findChild<QLabel*>(QStringLiteral("tooLarge"));
    ASSERT_TRUE(note);
    // Only the file over the bound gets the note.
    EXPECT_EQ(note->text(), QStringLiteral("文件超过 209.7 MB，设备无法下载"));
}

TEST_F(TransferChatTest, TheCopyButtonFollowsThePointerWhenTheListScrolls) {
    makeController(loopback());
    controller->activate();
    for (int i = 0; i < 30; ++i) {
        controller->setDraft(QStringLiteral("message %1").arg(i));
        controller->sendDraft();
    }
    show({900, 600});
    QScrollBar* bar = chat()->list()->verticalScrollBar();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    bar->setValue(0);
    QApplication::processEvents();
    // Finds the bubble whose rectangle contains the global point, or null if none does.
    auto under = [&](QPoint global) -> MessageBubble* {
        for (MessageBubble* bubble : bubbles())
            if (bubble->rect().contains(bubble->mapFromGlobal(global))) return bubble;
        return nullptr;
    };
    QWidget* viewport = chat()->list()->viewport();
    const QPoint pointer = viewport->mapToGlobal(QPoint(viewport->width() / 2, 40));
    MessageBubble* first = under(pointer);
    ASSERT_TRUE(first);
    QCursor::setPos(pointer);
    // The pointer is placed and the first bubble is marked as hovered directly, with no mouse
    // event.
    first->setHovering(true);

    // A wheel turn moves other bubbles under the pointer, which does not move.
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    MessageBubble* now = under(pointer);
    ASSERT_TRUE(now);
    ASSERT_NE(now, first);
    EXPECT_FALSE(first->isHovering());
    EXPECT_TRUE(now->isHovering());
    ASSERT_TRUE(now->copyButton());
    EXPECT_TRUE(now->copyButton()->isShown());
}
