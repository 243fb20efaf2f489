#include "services/ImageTextService.h"
#include "models/AppSettings.h"
#include "models/PasteboardType.h"
#include "storage/HistoryStore.h"
#include "storage/Vault.h"
#include "support/FakeTextRecognizer.h"
#include "support/ImageFixtures.h"
#include "support/StorageTestSupport.h"

#include <QCoreApplication>
#include <QSettings>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;

namespace {

ClipContent image(int width) {
    return ClipContent({{{PasteboardType::png, encodedImage(width, 10)}}});
}

ClipContent text(const QString& s) {
    return ClipContent({{{PasteboardType::plainText, s.toUtf8()}}});
}

struct ImageTextFixture : testing::Test {
    TemporaryDataFolder data;
    QSettings defaults{data.root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    ManualClock clock;
    Vault vault{data.path(), testKey(), clock.clock()};
    HistoryStore history{vault, clock.clock()};
    FakeTextRecognizer recognizer;
    ImageTextService service{history, recognizer, settings, 0ms};

    QUuid add(const ClipContent& content) {
        clock.advance(1s);
        history.add(content, 300);
        service.recorded(history.records().first());
        return history.records().first().id;
    }
    // Lets the service start what it has queued.
    void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The widths of the images the recogniser was asked to read, in order.
    QList<int> askedWidths() const {
        QList<int> widths;
        for (const QByteArray& bytes : recognizer.asked)
            widths.append(QImage::fromData(bytes).width());
        return widths;
    }
};

} // namespace

TEST_F(ImageTextFixture, NewImagesFirstThenTheHistoryNewestFirstEachOnce) {
    // Recorded before the service was watching: the history it finds at launch.
    for (const ClipContent& content :
         {image(11), image(12), text(QStringLiteral("a")), image(13)}) {
        clock.advance(1s);
        history.add(content, 300);
    }
    const QUuid known = history.records().first().id;
    history.setImageText(known, QStringLiteral("already read"));

    const QUuid fresh = add(image(20));
    service.queueHistory();
    service.queueHistory(); // only once
    settle();
    ASSERT_EQ(askedWidths(), (QList<int>{20}));
    // A capture while one is being read goes before the older ones.
    add(image(21));
    add(text(QStringLiteral("not an image")));
    recognizer.answer(Recognition::Outcome::read, QStringLiteral("发票 INVOICE"));
    settle();
    EXPECT_EQ(history.imageTexts().value(fresh), QStringLiteral("发票 INVOICE"));
    while (recognizer.pending) {
        recognizer.answer(Recognition::Outcome::read, QStringLiteral("x"));
        settle();
    }
    EXPECT_EQ(askedWidths(), (QList<int>{20, 21, 12, 11}));
    EXPECT_EQ(history.imageTexts().value(known), QStringLiteral("already read"));
    EXPECT_TRUE(service.queue().isEmpty());
}

TEST_F(ImageTextFixture, FailuresUnavailabilityAndTheSettingDecideWhatIsReadAgain) {
    const QUuid broken = add(image(30));
    settle();
    recognizer.answer(Recognition::Outcome::failed);
    settle();
    // An image the recogniser cannot read counts as read, with no words: not tried again.
    EXPECT_TRUE(history.imageTexts().contains(broken));
    EXPECT_EQ(history.imageTexts().value(broken), QString());

    const QUuid later = add(image(31));
    settle();
    recognizer.answer(Recognition::Outcome::unavailable);
    settle();
    EXPECT_FALSE(history.imageTexts().contains(later));
    EXPECT_EQ(service.queue(), (QList<QUuid>{later}));

    // Switched off while reading: abandoned, back at the front, resumed when switched on.
    add(image(32));
    settle();
    ASSERT_TRUE(recognizer.pending);
    settings.setRecognizesImageText(false);
    EXPECT_FALSE(recognizer.pending);
    EXPECT_EQ(recognizer.cancels, 1);
    EXPECT_EQ(service.queue().size(), 2);
    const qsizetype asked = recognizer.asked.size();
    add(image(33));
    settle();
    EXPECT_EQ(recognizer.asked.size(), asked);
    settings.setRecognizesImageText(true);
    settle();
    EXPECT_EQ(askedWidths().last(), 33);

    // Nothing starts where the recogniser is not installed.
    recognizer.answer(Recognition::Outcome::read);
    recognizer.missing = QStringList{QStringLiteral("tesseract-ocr")};
    add(image(34));
    settle();
    EXPECT_FALSE(recognizer.pending);
}

TEST_F(ImageTextFixture, WordsOfAnEntryThatLeftWhileBeingReadAreDropped) {
    const QUuid id = add(image(40));
    settle();
    ASSERT_TRUE(recognizer.pending);
    history.remove(id);
    recognizer.answer(Recognition::Outcome::read, QStringLiteral("secret words"));
    EXPECT_TRUE(history.imageTexts().isEmpty());
    EXPECT_FALSE(QFile::exists(vault.path(HistoryStore::imageTextName(id))));
}

TEST_F(ImageTextFixture, WordsAreStoredEncryptedBesideTheEntryAndGoWithIt) {
    const QString words = QStringLiteral("增值税电子普通发票 INVOICE No. 20261213");
    auto addRead = [&](int width) {
        clock.advance(1s);
        history.add(image(width), 300);
        const QUuid id = history.records().first().id;
        history.setImageText(id, words);
        return id;
    };
    const QUuid first = addRead(50);
    const QString file = vault.path(HistoryStore::imageTextName(first));
    const QByteArray sealed = readAll(file);
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains("INVOICE"));
    EXPECT_FALSE(sealed.contains(QStringLiteral("发票").toUtf8()));
    // The index keeps its form: no record carries the words.
    EXPECT_FALSE(vault.open(readAll(vault.path(HistoryStore::indexName()))).contains("INVOICE"));

    // Read back at the next launch; a stray text file of no entry is deleted then.
    const QString stray = vault.path(HistoryStore::imageTextName(QUuid::createUuid()));
    writeAll(stray, sealed);
    {
        HistoryStore reopened(vault, clock.clock());
        EXPECT_EQ(reopened.imageTexts().value(first), words);
        EXPECT_FALSE(QFile::exists(stray));
    }

    // Every way an entry leaves takes its words along.
    struct Case {
        const char* name;
        std::function<void(QUuid)> leave;
    };
    const Case cases[] = {
        {"delete", [&](QUuid id) { history.remove(id); }},
        {"limit", [&](QUuid) { history.applyLimit(10); }},
        {"retention", [&](QUuid) { history.removeRecords(clock.now()); }},
        {"clear", [&](QUuid) { history.removeAll(); }},
    };
    for (const Case& c : cases) {
        history.removeAll();
        const QUuid id = addRead(60);
        for (int i = 0; i < 10; ++i)
            addRead(61 + i);
        c.leave(id);
        EXPECT_FALSE(QFile::exists(vault.path(HistoryStore::imageTextName(id)))) << c.name;
        EXPECT_FALSE(history.imageTexts().contains(id)) << c.name;
    }
    // The words of an entry that is not there are not kept.
    history.setImageText(QUuid::createUuid(), words);
    EXPECT_TRUE(history.imageTexts().isEmpty());
    EXPECT_TRUE(vault.contents(QStringLiteral("history/texts")).isEmpty());
}
