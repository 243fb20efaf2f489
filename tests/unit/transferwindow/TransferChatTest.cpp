#include "TransferWindowFixture.h"

#include "support/ImageFixtures.h"
#include "transfer/TransferSession.h"
#include "ui/transfer/ComposerField.h"
#include "ui/transfer/ContentUnavailableView.h"
#include "ui/transfer/ImageThumbnail.h"
#include "ui/transfer/SendButton.h"
#include "ui/transfer/SymbolButton.h"
#include "ui/transfer/TransferChat.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace tessarin;
using namespace tessarin::test;
using Kind = TransferController::State::Kind;

namespace {

QString repeated(const QString& line, int count, const QString& separator) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(line);
    return lines.join(separator);
}

} // namespace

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
    bool waitForMessages(qsizetype n) {
        return QTest::qWaitFor([&] { return bubbles().size() == n; }, 5000);
    }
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
    QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(field, QStringLiteral("world"));
    EXPECT_EQ(controller->draft(), QStringLiteral("hello\nworld"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(controller->messages().size(), 1);
    EXPECT_EQ(controller->messages()[0].payload.text, QStringLiteral("hello\nworld"));
    EXPECT_TRUE(field->toPlainText().isEmpty());
    // Ctrl+Return and the button send as well.
    QTest::keyClicks(field, QStringLiteral("two"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("three"));
    send->click();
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

    controller->stop();
    bool accepted = true;
    dropFiles(urls, &accepted);
    EXPECT_FALSE(accepted);
    controller->start();
    EXPECT_TRUE(controller->messages().isEmpty());

    dropFiles(urls, &accepted);
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(waitForMessages(1)); // the web link is left out
    EXPECT_EQ(controller->messages()[0].payload.filePath, file.fileName());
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
    EXPECT_LT(shown[0]->findChild<QWidget*>(QStringLiteral("content"))->mapTo(chat(), QPoint()).x(),
              listWidth / 3);
    QWidget* right = shown[2]->findChild<QWidget*>(QStringLiteral("content"));
    EXPECT_GT(right->mapTo(chat(), QPoint(right->width(), 0)).x(), listWidth * 2 / 3);

    // A .JPG gets a thumbnail, loaded off the main thread.
    ASSERT_NE(shown[1]->thumbnail(), nullptr);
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
    EXPECT_TRUE(copy->isShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown[0]->didCopy(); }, 3000));
    EXPECT_FALSE(copy->isShown());
    EXPECT_EQ(copy->symbolName(), QStringLiteral("doc.on.doc"));

    // The menus: files can be shown in the file manager; removing drops the message only.
    std::unique_ptr<QMenu> textMenu(shown[0]->createContextMenu(nullptr));
    QStringList titles;
    for (QAction* action : textMenu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"复制", "-", "从对话中移除"}));
    std::unique_ptr<QMenu> fileMenu(shown[1]->createContextMenu(nullptr));
    ASSERT_EQ(fileMenu->actions().size(), 4);
    EXPECT_EQ(fileMenu->actions()[1]->text(), QStringLiteral("在文件管理器中显示"));
    fileMenu->actions()[1]->trigger();
    shown[1]->findChild<QPushButton*>(QStringLiteral("reveal"))->click();
    EXPECT_EQ(revealed, (QStringList{photo, photo}));
    fileMenu->actions()[3]->trigger();
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_TRUE(QFile::exists(photo));
    EXPECT_EQ(bubbles()[0], shown[0]); // the others are kept, not rebuilt
    EXPECT_TRUE(bubbles()[1]->isExpanded());
}

TEST_F(TransferChatTest, ScrollsToTheNewestMessage) {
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
    controller->setDraft(QStringLiteral("newest"));
    controller->sendDraft();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 3000));

    // Removing the last message scrolls to the new last one; an emptied list shows the
    // empty state.
    bar->setValue(0);
    controller->removeMessage(controller->messages().last());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 3000));
    controller->stop();
    EXPECT_TRUE(bubbles().isEmpty());
    EXPECT_TRUE(child<ContentUnavailableView>(QStringLiteral("emptyState"))->isVisible());
}

TEST_F(TransferChatTest, BubblesFitTheirTextAtEveryWidth) {
    show({900, 620});
    QStringList lines;
    for (int i = 1; i <= 20; ++i)
        lines.append(QStringLiteral("第 %1 行：一段会在窄窗口里换行的比较长的文字").arg(i));
    ASSERT_EQ(postFromDevice("text", lines.join(u'\n').toUtf8()), 200);
    ASSERT_EQ(postFromDevice("text", QString(300, u'字').toUtf8()), 200);
    ASSERT_TRUE(waitForMessages(2));
    const QList<MessageBubble*> shown = bubbles();
    auto* clamped = shown[0]->findChild<QLabel*>(QStringLiteral("text"));
    auto* wrapped = shown[1]->findChild<QLabel*>(QStringLiteral("text"));
    // The whole text in its label, the label in its bubble, the bubble in its row.
    const auto fits = [&](MessageBubble* bubble, QLabel* text) {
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

    view->resize(1300, 620);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapped->width() > wideWidth; }));
    QTest::qWait(50);
    EXPECT_LT(wrapped->height(), wideHeight);
    EXPECT_TRUE(fits(shown[0], clamped));
    EXPECT_TRUE(fits(shown[1], wrapped));

    // Opened and closed again, the long text takes its room and gives it back.
    const int collapsed = shown[0]->height();
    shown[0]->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown[0]->height() > collapsed; }));
    QTest::qWait(50);
    EXPECT_TRUE(fits(shown[0], clamped));
    EXPECT_EQ(clamped->text().count(u'\n'), 19);
    shown[0]->setExpanded(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown[0]->height() == collapsed; }));
    EXPECT_TRUE(fits(shown[0], clamped));
}
