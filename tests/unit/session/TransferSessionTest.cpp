/*
 * Drives TransferSession with a ManualClock, so time moves only when a test advances it. A session
 * is built from a token, a lifetime, the clock and an optional online window. Posts append
 * messages with rising seq numbers and bump the revision, peers are tracked by id up to a cap, and
 * destinationURL picks free names inside a received folder under the home Downloads folder. Tests
 * that depend on that folder's contents clear it first, because the session creates it and
 * leftover files would shift the numbered suffixes expected.
 */
#include "transfer/TransferSession.h"

#include "support/ManualClock.h"
#include "transfer/ReceivedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

using namespace tessarin;
using tessarin::test::ManualClock;
using namespace std::chrono_literals;

namespace {

// Every session here lives 300 seconds, which no test's clock reaches; the token is random because
// these tests never compare it.
std::unique_ptr<TransferSession> makeSession(const ManualClock& clock) {
    return std::make_unique<TransferSession>(TransferSession::makeToken(), 300s, clock.clock());
}

// Removes the whole received folder, so that files from earlier tests do not take names the cases
// below expect to be free.
void clearReceivedDirectory() {
    QDir(TransferSession::defaultReceivedDirectory()).removeRecursively();
}

} // namespace

TEST(TransferSession, PostsKeepTheLast300AndCountRevisions) {
    ManualClock clock;
    auto session = makeSession(clock);
    EXPECT_EQ(session->revision(), 0);

    // The payload keeps its spaces, size counts them (9 for "  hello  ") and name is trimmed to
    // hello.
    const TransferMessage first =
        session->post(TransferMessage::Payload::fromText(QStringLiteral("  hello  ")),
                      TransferMessage::Sender::mac());
    EXPECT_EQ(first.seq, 1);
    EXPECT_EQ(first.payload.text, QStringLiteral("  hello  "));
    EXPECT_EQ(first.size, 9);
    EXPECT_EQ(first.name, QStringLiteral("hello"));
    EXPECT_EQ(first.date, clock.now());
    EXPECT_FALSE(first.isImage());

    // Posts 2 through 301 bring the total to 301, one past the 300 kept, so seq 1 falls out.
    for (int i = 2; i <= 301; ++i) {
        const auto m = session->post(
            TransferMessage::Payload::fromText(QString::number(i)),
            TransferMessage::Sender::peer(QStringLiteral("device-1"), QStringLiteral("iPhone")));
        ASSERT_EQ(m.seq, i);
    }
    const QList<TransferMessage> messages = session->messages();
    ASSERT_EQ(messages.size(), 300);
    EXPECT_EQ(messages.first().seq, 2);
    EXPECT_EQ(messages.last().seq, 301);
    EXPECT_EQ(messages.last().sender.peerName, QStringLiteral("iPhone"));
    // The revision counts every post, including the one whose message has since dropped out.
    EXPECT_EQ(session->revision(), 301);

    session->removeMessage(messages.first().id);
    EXPECT_EQ(session->revision(), 302);
    EXPECT_EQ(session->messages().size(), 299);
    EXPECT_FALSE(session->message(messages.first().id));
    EXPECT_TRUE(session->message(messages.last().id));
    // Removing an id that is not there still bumps the revision to 303 and leaves the list
    // unchanged.
    session->removeMessage(QUuid::createUuid());
    EXPECT_EQ(session->revision(), 303);
    EXPECT_EQ(session->messages().size(), 299);
}

TEST(TransferSession, FilePostsCarryNameSizeAndImageFlag) {
    ManualClock clock;
    auto session = makeSession(clock);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Photo 1.JPG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();

    // The name comes from the file name and the size from disk (1234 bytes), and the upper-case
    // JPG extension still counts as an image.
    const auto image =
        session->post(TransferMessage::Payload::fromFile(path), TransferMessage::Sender::mac());
    EXPECT_EQ(image.name, QStringLiteral("Photo 1.JPG"));
    EXPECT_EQ(image.size, 1234);
    EXPECT_TRUE(image.isImage());

    // A path that does not exist keeps its name but reports size 0 and no image flag.
    const auto missing =
        session->post(TransferMessage::Payload::fromFile(dir.filePath(QStringLiteral("gone.pdf"))),
                      TransferMessage::Sender::mac());
    EXPECT_EQ(missing.name, QStringLiteral("gone.pdf"));
    EXPECT_EQ(missing.size, 0);
    EXPECT_FALSE(missing.isImage());

    // Dropping a message never deletes its file.
    session->removeMessage(image.id);
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(TransferSession, TouchPeerTellsNewRenamedAndReturningDevices) {
    ManualClock clock;
    auto session = makeSession(clock);
    const QString id = QStringLiteral("abcdefgh");
    using Kind = TransferPeer::Kind;

    // A device seen for the first time reports true.
    EXPECT_TRUE(session->touchPeer(id, QStringLiteral("iPhone"), Kind::phone));
    clock.advance(9'999ms);
    // 9.999 seconds later, with the same name and kind, nothing has changed, so it reports false.
    EXPECT_FALSE(session->touchPeer(id, QStringLiteral("iPhone"), Kind::phone));
    EXPECT_FALSE(session->touchPeer(id, QStringLiteral("iPhone"), Kind::tablet)); // kind alone
    EXPECT_TRUE(session->touchPeer(id, QStringLiteral("My iPhone"), Kind::tablet));
    // Exactly 10 seconds after the last touch the device has left the online window, so this touch
    // reports it as returning.
    clock.advance(10s);
    EXPECT_TRUE(session->touchPeer(id, QStringLiteral("My iPhone"), Kind::tablet));
    // Peer changes never move the message revision.
    EXPECT_EQ(session->revision(), 0);

    const QList<TransferPeer> peers = session->peers();
    ASSERT_EQ(peers.size(), 1);
    EXPECT_EQ(peers.first().kind, Kind::tablet);
    EXPECT_EQ(peers.first().lastSeen, clock.now());

    // lastSeen is now, so the peer stays online for 9.999 seconds and is offline at 10 seconds.
    clock.advance(9'999ms);
    EXPECT_EQ(session->onlinePeers().size(), 1);
    clock.advance(1ms);
    EXPECT_TRUE(session->onlinePeers().isEmpty());
    EXPECT_EQ(session->peers().size(), 1); // never forgotten during a session
}

TEST(TransferSession, OnlineWindowIsInjectable) {
    ManualClock clock;
    // The fourth argument replaces the default online window with 500 ms.
    TransferSession session(TransferSession::makeToken(), 60s, clock.clock(), 500ms);
    session.touchPeer(QStringLiteral("device-1"), QStringLiteral("a"), TransferPeer::Kind::phone);
    clock.advance(499ms);
    EXPECT_EQ(session.onlinePeers().size(), 1);
    clock.advance(1ms);
    EXPECT_TRUE(session.onlinePeers().isEmpty());
    // Touching a peer that went offline reports true even with an unchanged name and kind.
    EXPECT_TRUE(session.touchPeer(QStringLiteral("device-1"), QStringLiteral("a"),
                                  TransferPeer::Kind::phone));
}

TEST(TransferSession, PeersInNaturalNameOrder) {
    ManualClock clock;
    auto session = makeSession(clock);
    const QStringList names{QStringLiteral("iPad"), QStringLiteral("android"),
                            QStringLiteral("iPhone 10"), QStringLiteral("iPhone 2")};
    int n = 0;
    for (const QString& name : names)
        session->touchPeer(QStringLiteral("device-%1").arg(n++), name, TransferPeer::Kind::phone);
    QStringList order;
    for (const TransferPeer& p : session->peers())
        order.append(p.name);
    // Digit runs compare as numbers, so "… 2" sorts before "… 10".
    EXPECT_EQ(order, (QStringList{QStringLiteral("android"), QStringLiteral("iPad"),
                                  QStringLiteral("iPhone 2"), QStringLiteral("iPhone 10")}));
}

TEST(TransferSession, TokensAreLongRandomBase64Url) {
    // 43 characters is the unpadded Base64 length of 32 bytes; only letters, digits, '-' and '_'
    // are allowed.
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    QSet<QString> seen;
    QSet<QChar> characters;
    for (int i = 0; i < 200; ++i) {
        const QString token = TransferSession::makeToken();
        ASSERT_TRUE(alphabet.match(token).hasMatch()) << token.toStdString();
        seen.insert(token);
        for (QChar c : token)
            characters.insert(c);
    }
    // All 200 draws must be distinct.
    EXPECT_EQ(seen.size(), 200);
    // 8,600 random characters cover nearly the whole 64-letter alphabet.
    EXPECT_GT(characters.size(), 60);

    const QString token = TransferSession::makeToken();
    EXPECT_TRUE(TransferSession::tokenMatches(token, token));
    // A separate copy must match too, so the comparison goes by content.
    EXPECT_TRUE(TransferSession::tokenMatches(QString(token), token));
    EXPECT_FALSE(TransferSession::tokenMatches(TransferSession::makeToken(), token));
    // A prefix one character short, an empty string and a token differing only in its last
    // character must all fail. Index 42 is set to A or B, whichever differs from the original.
    EXPECT_FALSE(TransferSession::tokenMatches(token.left(42), token));
    EXPECT_FALSE(TransferSession::tokenMatches(QString(), token));
    QString lastDiffers = token;
    lastDiffers[42] = token[42] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(TransferSession::tokenMatches(lastDiffers, token));
}

TEST(TransferSession, ExpiresAfterItsLifetime) {
    ManualClock clock;
    const QDateTime start = clock.now();
    TransferSession session(QStringLiteral("t"), 90s, clock.clock());
    // expiresAt is the clock's time at construction plus the lifetime, here 90 seconds.
    EXPECT_EQ(session.expiresAt(), start.addSecs(90));
    EXPECT_EQ(session.token(), QStringLiteral("t"));
}

TEST(TransferSession, ReceivedFolderIsPrivate) {
    clearReceivedDirectory();
    ManualClock clock;
    auto session = makeSession(clock);
    const QString dir = session->receivedDirectory();
    // The folder sits under the real home directory, since this test does not change HOME.
    EXPECT_EQ(dir, QDir::homePath() + QStringLiteral("/Downloads/Tessarin"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A folder the user loosened is tightened again by the next session.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    auto next = makeSession(clock);
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(TransferSession, UncreatableReceivedFolderFailsTheSession) {
    // QDir::homePath reads HOME on Unix, so pointing HOME at a temporary folder moves the received
    // folder there; the old value is put back at the end.
    const QByteArray savedHome = qgetenv("HOME");
    QTemporaryDir home;
    // "Downloads" is a file, so no folder can be made inside it.
    QFile blocker(home.filePath(QStringLiteral("Downloads")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("HOME", home.path().toUtf8());
    ManualClock clock;
    // Construction must throw a std::runtime_error whose message names the folder; getting past
    // the constructor counts as a failure.
    try {
        TransferSession session(QStringLiteral("t"), 60s, clock.clock());
        ADD_FAILURE() << "expected the session to fail";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("Downloads/Tessarin")))
            << error.what();
    }
    qputenv("HOME", savedHome);
}

TEST(TransferSession, DestinationNamesAreSafeAndFree) {
    clearReceivedDirectory();
    ManualClock clock;
    auto session = makeSession(clock);
    const QString dir = session->receivedDirectory();
    // Creates an empty file in dir; the QFile closes it when the lambda returns.
    auto touch = [&](const QString& name) {
        QFile f(dir + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    };
    touch(QStringLiteral("photo.jpg"));
    touch(QStringLiteral("photo-2.jpg"));
    touch(QStringLiteral("README"));
    QDir(dir).mkdir(QStringLiteral("folder.d"));
    // A dangling symlink still takes its name, even though its target does not exist.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dir + "/link.txt").constData()),
              0);

    struct Case {
        QString suggested;
        QString expected;
    };
    const QString longAscii = QString(200, u'a') + QStringLiteral(".txt");
    // Path separators, colons and other reserved characters become '-', control and bidi
    // characters vanish, outer dots and spaces are trimmed, and a name that trims to nothing
    // becomes 文件. For example, "../a:b?.txt" becomes "..-a-b-.txt" and loses its leading dots. A
    // taken name gets the next free suffix before its extension: photo.jpg and photo-2.jpg exist,
    // so the result is photo-3.jpg.
    const Case cases[] = {
        {QStringLiteral("../a:b?.txt"), QStringLiteral("-a-b-.txt")},
        {QStringLiteral(" . . .. "), QStringLiteral("文件")},
        {QStringLiteral(".. ."), QStringLiteral("文件")},
        {QStringLiteral(". a ."), QStringLiteral("a")},
        {QString(), QStringLiteral("文件")},
        {QStringLiteral("photo.jpg"), QStringLiteral("photo-3.jpg")},
        {QStringLiteral("README"), QStringLiteral("README-2")},
        {QStringLiteral("folder.d"), QStringLiteral("folder-2.d")},
        {QStringLiteral("link.txt"), QStringLiteral("link-2.txt")},
        {QStringLiteral("../../.bashrc"), QStringLiteral("-.-.bashrc")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("-etc-passwd")},
        {QStringLiteral("C:\\Users\\x\\evil.exe"), QStringLiteral("C--Users-x-evil.exe")},
        {QStringLiteral("a*b|c\"d<e>f%g"), QStringLiteral("a-b-c-d-e-f-g")},
        {QStringLiteral("re\x01po\nrt\t\u007f.pdf"), QStringLiteral("report.pdf")},
        // A right-to-left override would make "invoice<RLO>fdp.exe" look like a PDF.
        {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoicefdp.exe")},
        {QStringLiteral("  ..notes...txt..  "), QStringLiteral("notes.txt")},
        {QStringLiteral("报告 2024.docx"), QStringLiteral("报告 2024.docx")},
        // 120 user-perceived characters at most, the extension kept.
        {longAscii, QString(116, u'a') + QStringLiteral(".txt")},
        {QString(126, u'b') + QStringLiteral(".pdf"), QString(116, u'b') + QStringLiteral(".pdf")},
        {QString(130, u'c'), QString(120, u'c')},
        // Joiners are part of what a name shows, as in device names; alone at an end they go.
        {QStringLiteral("‍家庭👨‍👩‍👧.png‍"),
         QStringLiteral("家庭👨‍👩‍👧.png")},
    };
    // Whatever the suggestion, the result must lie directly inside dir.
    for (const Case& c : cases) {
        const QString path = session->destinationURL(c.suggested);
        EXPECT_EQ(QFileInfo(path).absolutePath(), dir) << c.suggested.toStdString();
        EXPECT_EQ(QFileInfo(path).fileName(), c.expected) << c.suggested.toStdString();
    }
}

TEST(TransferSession, LongNamesFitTheFileSystem) {
    clearReceivedDirectory();
    ManualClock clock;
    auto session = makeSession(clock);
    const QString family =
        QStringLiteral("👨‍👩‍👧‍👦"); // one character, 25 UTF-8 bytes
    QString combining = QStringLiteral("e");
    for (int i = 0; i < 400; ++i)
        combining += QChar(0x0301);
    const QString suggestions[] = {
        QString(100, QChar(0x4E2D)) + QStringLiteral(".txt"), // 300 bytes of 中
        QString(200, QChar(0x4E2D)) + QStringLiteral(".txt"), // cut to 120 characters first
        QString(150, QChar(0x4E2D)) + QStringLiteral(".") + QString(100, u'x'),
        family.repeated(60) + QStringLiteral(".png"),
        combining + QStringLiteral(".txt"), // a single character of 801 bytes
    };
    for (const QString& suggested : suggestions) {
        // Three copies each are created with NewOnly, so a name handed out twice would fail to
        // open.
        for (int copy = 0; copy < 3; ++copy) {
            const QString path = session->destinationURL(suggested);
            const QString name = QFileInfo(path).fileName();
            EXPECT_EQ(QFileInfo(path).absolutePath(), session->receivedDirectory());
            // Every name must fit in 210 UTF-8 bytes.
            EXPECT_LE(name.toUtf8().size(), 210) << name.toStdString();
            EXPECT_FALSE(name.isEmpty());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::NewOnly)) << path.toStdString();
            file.close();
        }
    }
    // The first two come to the same name once cut, both keeping ".txt": three copies each.
    EXPECT_TRUE(session->destinationURL(suggestions[0]).endsWith(QStringLiteral("-7.txt")));
}

TEST(TransferSession, NamesCutAtTheirLimitEndOnWholeCharacters) {
    clearReceivedDirectory();
    ManualClock clock;
    auto session = makeSession(clock);
    // Qt's finder reports a boundary inside a surrogate pair when Thai is in the text; 121
    // characters are cut to 120, and the last one is the whole emoji.
    const QString start = QString(118, u'a') + QChar(0x0E01);
    const QString name =
        QFileInfo(session->destinationURL(start + QStringLiteral("😀😀"))).fileName();
    EXPECT_EQ(name, start + QStringLiteral("😀"));
}

// The cap keeps the device list small; made-up ids that stop asking must not keep a real
// device out for the rest of the session: once offline, the one gone longest gives way.
TEST(TransferSession, DevicesBeyondTheCapWaitForAPlaceToFreeUp) {
    ManualClock clock;
    auto session = makeSession(clock);
    // Fills the list to maxPeers with distinct ids, each admitted as new.
    for (int n = 0; n < TransferSession::maxPeers; ++n) {
        const QString id = QStringLiteral("device-%1").arg(n);
        ASSERT_TRUE(session->admitsPeer(id));
        EXPECT_TRUE(session->touchPeer(id, QStringLiteral("D"), TransferPeer::Kind::phone));
    }
    EXPECT_FALSE(session->admitsPeer(QStringLiteral("one-too-many")));
    EXPECT_FALSE(session->touchPeer(QStringLiteral("one-too-many"), QStringLiteral("X"),
                                    TransferPeer::Kind::phone));
    EXPECT_EQ(session->peers().size(), TransferSession::maxPeers);
    // A known id is admitted even at the cap and may change its name.
    EXPECT_TRUE(session->admitsPeer(QStringLiteral("device-7")));
    EXPECT_TRUE(session->touchPeer(QStringLiteral("device-7"), QStringLiteral("renamed"),
                                   TransferPeer::Kind::phone));

    // After a full window, touching device-7 and device-9 keeps them online, while everyone else
    // goes offline once the next millisecond passes.
    clock.advance(TransferPeer::onlineWindow);
    for (const QString& id : {QStringLiteral("device-7"), QStringLiteral("device-9")})
        session->touchPeer(id, QStringLiteral("D"), TransferPeer::Kind::phone);
    clock.advance(1ms);
    // device-7 and device-9 are online; the 62 others have been gone for the window.
    for (int n = 0; n < 62; ++n) {
        const QString id = QStringLiteral("phone-%1").arg(n);
        ASSERT_TRUE(session->admitsPeer(id)) << n;
        ASSERT_TRUE(session->touchPeer(id, QStringLiteral("P"), TransferPeer::Kind::phone)) << n;
    }
    // Every place is now held by a peer seen within the window, so none gives way.
    EXPECT_FALSE(session->admitsPeer(QStringLiteral("one-too-many")));
    QStringList ids;
    for (const TransferPeer& peer : session->peers())
        ids.append(peer.id);
    EXPECT_EQ(ids.size(), TransferSession::maxPeers);
    EXPECT_TRUE(ids.contains(QStringLiteral("device-7")));
    EXPECT_TRUE(ids.contains(QStringLiteral("device-9")));
    // All 62 offline devices, device-0 among them, have made room for the newcomers.
    EXPECT_FALSE(ids.contains(QStringLiteral("device-0")));
}

TEST(TransferSession, UnsearchableFolderGivesNoNameInsteadOfSearchingForever) {
    clearReceivedDirectory();
    ManualClock clock;
    auto session = makeSession(clock);
    const QString dir = session->receivedDirectory();
    // The folder was replaced by a file: every look-up inside it fails with "not a folder".
    ASSERT_TRUE(QDir(dir).removeRecursively());
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // An empty string signals that no free name could be found.
    EXPECT_EQ(session->destinationURL(QStringLiteral("a.txt")), QString());
    // Removes the blocking file so later tests can create the folder again.
    QFile::remove(dir);
}

TEST(TransferSession, StartRemovesUploadsEarlierRunsLeftBehind) {
    clearReceivedDirectory();
    ManualClock clock;
    auto first = makeSession(clock);
    const QString dir = first->receivedDirectory();
    // A leftover named like an upload file, as an earlier run would leave it.
    QFile stale(dir + QStringLiteral("/.tessarin-upload-Ab12Cd"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half of an upload");
    stale.close();
    QFile kept(dir + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    // An upload still running (of a session that was just stopped) keeps its file.
    ReceivedFile running(dir);
    ASSERT_TRUE(running.isOpen());
    ASSERT_TRUE(running.write("still coming"));

    // Starting the second session sweeps the stale upload but must spare the one still being
    // written.
    auto second = makeSession(clock);
    const QStringList left =
        QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // Sorted by name, the running upload's dot-file comes first and notes.txt second.
    ASSERT_EQ(left.size(), 2) << left.join(u' ').toStdString();
    EXPECT_TRUE(left[0].startsWith(QStringLiteral(".tessarin-upload-")));
    EXPECT_NE(left[0], QStringLiteral(".tessarin-upload-Ab12Cd"));
    EXPECT_EQ(left[1], QStringLiteral("notes.txt"));
    // commit takes a callable for the destination and returns the final path; done.txt is free, so
    // it keeps its name.
    EXPECT_EQ(running.commit([&] { return second->destinationURL(QStringLiteral("done.txt")); }),
              dir + QStringLiteral("/done.txt"));
}

TEST(TransferSession, OldestTextsLeaveBeyondTheTextBudget) {
    clearReceivedDirectory();
    ManualClock clock;
    auto session = makeSession(clock);
    int observed = 0;
    // Counts change notifications, which should tick once with each revision.
    session->setChangeObserver([&] { ++observed; });
    // A file first: it costs the state document next to nothing and stays.
    const TransferMessage file =
        session->post(TransferMessage::Payload::fromFile(QStringLiteral("/nonexistent/a.bin")),
                      TransferMessage::Sender::mac());
    // Every character is written as a six-byte escape: 3 MiB per text in the state document.
    const QString text(512 * 1024, QChar(0x0001));
    const auto sender =
        TransferMessage::Sender::peer(QStringLiteral("device-1"), QStringLiteral("x"));
    qint64 lastSeq = 0;
    for (int i = 0; i < 20; ++i) {
        lastSeq = session->post(TransferMessage::Payload::fromText(text), sender).seq;
        // The budget must hold after every post, not only at the end.
        ASSERT_LE(session->textBytes(), TransferSession::maxTextBytes) << i;
    }
    const QList<TransferMessage> kept = session->messages();
    ASSERT_GE(kept.size(), 2);
    EXPECT_EQ(kept.first().id, file.id);
    EXPECT_EQ(kept.last().seq, lastSeq);
    // The newest texts, as many as fit.
    const qint64 each = 6 * text.size() + 2;
    // After the file come as many whole texts as fit in maxTextBytes.
    EXPECT_EQ(kept.size() - 1, TransferSession::maxTextBytes / each);
    for (qsizetype i = 1; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].seq, lastSeq - (kept.size() - 1 - i));
    EXPECT_EQ(session->textBytes(), (kept.size() - 1) * each);
    // 20 texts plus the file give revision 21, so dropping old texts adds no revision of its own.
    EXPECT_EQ(session->revision(), 21);
    EXPECT_EQ(observed, 21);

    // One text over the whole budget is still kept, alone.
    session->post(TransferMessage::Payload::fromText(QString(5 * 1024 * 1024, QChar(0x0001))),
                  sender);
    // A text of 5 Mi characters is over the budget by itself, so every older text leaves and only
    // the file and the new text remain.
    EXPECT_EQ(session->messages().size(), 2);
    session->removeMessage(session->messages().last().id);
    EXPECT_EQ(session->textBytes(), 0);
    // Two more notifications, one for the oversized post and one for the removal.
    EXPECT_EQ(observed, 23);
}
