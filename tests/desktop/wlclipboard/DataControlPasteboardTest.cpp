// The data-control backend itself, under sway: what other programs see of our writes, the
// change counter, file lists, and owners that are slow or send too much.
#include "platform/wayland/DataControlPasteboard.h"
#include "models/PasteboardType.h"
#include "support/DesktopSupport.h"
#include "support/QtPrinters.h"
#include "support/ReadWhileServing.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

using namespace tessarin;
using namespace tessarin::test;
namespace PT = PasteboardType;

// wl-paste's answer.
QByteArray wlPaste(const QStringList& args) {
    return readWhileServing(QStringLiteral("wl-paste"), args);
}

class DataControlPasteboardTest : public ::testing::Test {
protected:
    std::unique_ptr<DataControlPasteboard> board;
    std::vector<std::unique_ptr<QProcess>> copiers;
    int changes = 0;

    void SetUp() override {
        if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("sway"))
            GTEST_SKIP() << "GNOME's compositor has no data-control";
        // The default waits: a loaded machine answers late, and only the silent owner waits out.
        board = DataControlPasteboard::connect();
        ASSERT_NE(board, nullptr);
        board->onChange = [this] { ++changes; };
    }

    void TearDown() override {
        for (auto& p : copiers) {
            ::kill(pid_t(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(3000);
        }
    }

    QProcess& wlCopy(const QStringList& args, const QByteArray& input = {}) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("wl-copy"), QStringList{QStringLiteral("--foreground")} + args);
        EXPECT_TRUE(p->waitForStarted(5000));
        if (!input.isNull()) {
            p->write(input);
            p->closeWriteChannel();
        }
        copiers.push_back(std::move(p));
        return *copiers.back();
    }

    // Copies and waits until the change has been told.
    bool copied(const QStringList& args, const QByteArray& input = {}) {
        const qint64 before = board->changeCount();
        wlCopy(args, input);
        return waitUntil([&] { return board->changeCount() > before; });
    }
};

TEST_F(DataControlPasteboardTest, OurWriteIsOneChangeOfSeveralTypesThatOthersRead) {
    const qint64 before = board->changeCount();
    board->clearContents();
    board->writeItems({{{PT::plainText, "plain 世界"}, {PT::html, "<b>bold</b>"}}});
    board->setString(QString(), PT::concealed);
    // Counted at once, each write once, and told once the loop turns.
    EXPECT_EQ(board->changeCount(), before + 3);
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
    const QStringList offered = QString::fromUtf8(wlPaste({QStringLiteral("--list-types")}))
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const char* type :
         {"text/plain;charset=utf-8", "text/plain", "text/html", "x-kde-passwordManagerHint"})
        EXPECT_TRUE(offered.contains(QLatin1String(type))) << type;
    EXPECT_EQ(wlPaste({QStringLiteral("--no-newline")}), QByteArray("plain 世界"));
    EXPECT_EQ(wlPaste({QStringLiteral("--no-newline"), QStringLiteral("--type"),
                       QStringLiteral("text/html")}),
              QByteArray("<b>bold</b>"));
    EXPECT_EQ(wlPaste({QStringLiteral("--no-newline"), QStringLiteral("--type"),
                       QStringLiteral("x-kde-passwordManagerHint")}),
              QByteArray("secret"));
    // The compositor's echo of our own selection is no further change.
    QTest::qWait(200);
    EXPECT_EQ(board->changeCount(), before + 3);
    EXPECT_TRUE(board->types().contains(PT::concealed));

    // Cleared: nothing is offered any more, and that too is one change of ours.
    board->clearContents();
    board->flush();
    ASSERT_TRUE(waitUntil([&] { return wlPaste({QStringLiteral("--list-types")}).isEmpty(); }));
    EXPECT_EQ(board->changeCount(), before + 4);
    EXPECT_TRUE(board->types().isEmpty());
}

TEST_F(DataControlPasteboardTest, AnotherProgramsCopyIsItsTypesAndDataOnDemand) {
    ASSERT_TRUE(copied({QStringLiteral("--type"), QStringLiteral("image/png")}, "not a png"));
    EXPECT_EQ(board->types(), QStringList{PT::png});
    // Another copy replaces ours, and ours ends.
    board->setString(QStringLiteral("ours"), PT::plainText);
    board->flush();
    ASSERT_TRUE(copied({QStringLiteral("theirs")}));
    EXPECT_EQ(board->plainText(), QStringLiteral("theirs"));

    // A list of two files is two items; fetch() reads without blocking.
    const QByteArray uris = "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n";
    ASSERT_TRUE(copied({QStringLiteral("--type"), QStringLiteral("text/uri-list")}, uris));
    bool within = false;
    board->fetch({PT::fileURL}, 1 << 20, [&](bool w) { within = w; });
    ASSERT_TRUE(waitUntil([&] { return within; }));
    ASSERT_EQ(board->itemCount(), 2);
    EXPECT_EQ(board->itemData(1, PT::fileURL), QByteArray("file:///tmp/c.txt"));
}

TEST_F(DataControlPasteboardTest, TooMuchDataStopsTheReadAtTheLimit) {
    ASSERT_TRUE(copied({}, QByteArray(300 * 1024, 'x')));
    std::optional<bool> within;
    board->fetch({PT::plainText}, 100 * 1024, [&](bool w) { within = w; });
    ASSERT_TRUE(waitUntil([&] { return within.has_value(); }));
    EXPECT_FALSE(*within);
}

TEST_F(DataControlPasteboardTest, AnOwnerThatNeverAnswersFreezesNothing) {
    QProcess& owner = wlCopy({QStringLiteral("never sent")});
    const qint64 before = board->changeCount();
    ASSERT_TRUE(waitUntil([&] { return board->changeCount() > before; }));
    ::kill(pid_t(owner.processId()), SIGSTOP);

    // Read on the event loop: timers keep running, and the answer comes within the limit.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    std::optional<bool> within;
    QElapsedTimer clock;
    clock.start();
    board->fetch({PT::plainText}, 1 << 20, [&](bool w) { within = w; });
    ASSERT_TRUE(waitUntil([&] { return within.has_value(); }, 5000));
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(board->plainText(), std::nullopt);

    // Asked for at once, the answer waits no longer than the silence limit.
    ASSERT_TRUE(copied({QStringLiteral("--type"), QStringLiteral("text/html")}, "<p>late</p>"));
    ::kill(pid_t(copiers.back()->processId()), SIGSTOP);
    clock.restart();
    EXPECT_EQ(board->itemData(0, PT::html), std::nullopt);
    EXPECT_LT(clock.elapsed(), 2000);
}

} // namespace
