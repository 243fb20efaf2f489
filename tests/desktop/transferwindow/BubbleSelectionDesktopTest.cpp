// A selection made with the mouse in a bubble, on a real X11 display: the label puts it on
// PRIMARY, which another program then pastes. What arrives there are the message's
// characters, without the invisible break chances the display gives a long link.
#include "support/ReadWhileServing.h"
#include "unit/transferwindow/TransferWindowFixture.h"

#include "ui/transfer/BubbleLabel.h"
#include "ui/transfer/MessageBubble.h"
#include "ui/transfer/TransferChat.h"

#include <QApplication>
#include <QMouseEvent>

namespace {

using namespace tessarin;
using namespace tessarin::test;

void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST_F(TransferWindowTest, AMouseSelectionReachesPrimaryAsTheMessageHasIt) {
    show();
    const QString link = QStringLiteral("https://example.com/") + QString(70, u'q');
    ASSERT_EQ(postFromDevice("text", link.toUtf8()), 200);
    BubbleLabel* label = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (label = view->findChild<BubbleLabel*>(QStringLiteral("text"))); }, 5000));
    QTest::qWait(100); // laid out
    ASSERT_GT(label->text().size(), link.size()) << "the link got no break chances to test with";

    const QPoint start(1, 2);
    const QPoint end(label->width() - 1, label->height() - 2);
    sendMouse(label, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(label, QEvent::MouseMove, end, Qt::LeftButton);
    sendMouse(label, QEvent::MouseButtonRelease, end, Qt::NoButton);
    ASSERT_EQ(label->selectedMessageText(), link);

    int code = -1;
    const QByteArray primary = readWhileServing(
        QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(QString::fromUtf8(primary), link);
}

} // namespace
