/*
 * Checks `X11Pasteboard` on the offscreen platform, where the clipboard lives in this process, for
 * its change count, reads and deferred publishing. Its own writes raise the change count at once,
 * once per call. The data reaches the system clipboard later as a single state, or at once through
 * `flush`. A copy by another program before publishing replaces the pending write.
 */
#include "platform/x11/X11Pasteboard.h"

#include "models/PasteboardType.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;
namespace PT = PasteboardType;
using Item = ClipContent::Item;

// Offscreen the clipboard lives in this process; setting it directly is "another program".
void copyElsewhere(const QString& text) {
    // `setMimeData` takes ownership of the object, so it is not deleted here.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), text.toUtf8());
    QGuiApplication::clipboard()->setMimeData(data);
}

TEST(X11Pasteboard, CountsEveryChangeOnceAndReadsTheSnapshot) {
    copyElsewhere(QStringLiteral("before"));
    X11Pasteboard board;
    const qint64 start = board.changeCount();
    EXPECT_EQ(board.plainText(), QStringLiteral("before"));

    copyElsewhere(QStringLiteral("other"));
    EXPECT_EQ(board.changeCount(), start + 1);
    EXPECT_EQ(board.itemTypes(0), QStringList{PT::plainText});
    EXPECT_EQ(board.itemData(0, PT::plainText), QByteArray("other"));
    // An index past the single item gives `std::nullopt` rather than empty bytes.
    EXPECT_EQ(board.itemData(1, PT::plainText), std::nullopt);

    // Our own write: +1 per call, at once, and publishing it later adds nothing.
    board.clearContents();
    board.writeItems({{{PT::plainText, "mine"}, {PT::html, "<b>mine</b>"}}});
    // Two calls, `clearContents` and `writeItems`, add two to the count before anything is
    // published.
    EXPECT_EQ(board.changeCount(), start + 3);
    EXPECT_EQ(board.itemData(0, PT::html), QByteArray("<b>mine</b>"));
    QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 5000));
    // The short extra wait gives a second `dataChanged`, if one were coming, time to arrive before
    // the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(changed.size(), 1); // one clipboard state for the two calls
    EXPECT_EQ(board.changeCount(), start + 3);
    const QMimeData* published = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->data(QStringLiteral("text/html")), "<b>mine</b>");
    EXPECT_EQ(published->data(QStringLiteral("text/plain")), "mine");
}

TEST(X11Pasteboard, ClearAndConcealedStringEndAsOneState) {
    X11Pasteboard board;
    board.clearContents();
    // A concealed empty string followed by plain text merges into one item that has both types.
    board.setString(QString(), PT::concealed);
    board.setString(QStringLiteral("pw"), PT::plainText);
    EXPECT_EQ(board.itemCount(), 1);
    EXPECT_TRUE(board.types().contains(PT::concealed));
    // `flush` publishes now instead of waiting, so the clipboard can be checked without polling.
    board.flush();
    const QMimeData* published = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->data(QStringLiteral("x-kde-passwordManagerHint")), "secret");
    EXPECT_EQ(published->data(QStringLiteral("text/plain")), "pw");

    const qint64 before = board.changeCount();
    // A bare clear still counts as one change and publishes an empty clipboard.
    board.clearContents();
    board.flush();
    EXPECT_EQ(board.changeCount(), before + 1);
    EXPECT_EQ(board.itemCount(), 0);
    EXPECT_TRUE(board.types().isEmpty());
}

TEST(X11Pasteboard, AnotherCopyBeforePublishingWins) {
    X11Pasteboard board;
    board.clearContents();
    board.setString(QStringLiteral("late"), PT::plainText);
    // Another program's copy lands before the deferred write is published. After the wait, both
    // the board and the system clipboard show the newer text.
    copyElsewhere(QStringLiteral("newer"));
    QTest::qWait(10);
    EXPECT_EQ(board.plainText(), QStringLiteral("newer"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("newer"));
}

} // namespace
