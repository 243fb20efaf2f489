/*
 * Checks AppSettings over an ini file of its own. Unset keys give defaults without writing
 * anything. Stored values are read strictly, clamped into range or replaced by the default, and
 * are never written back. Each setter publishes the value it was given, then the clamped one if
 * that differs, and writes the result at once. The fixture opens a new QSettings on the file for
 * each read, so every check sees what reached the disk rather than what the object under test
 * holds.
 */
#include "models/AppSettings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using tessarin::AppSettings;
using tessarin::HistoryRetention;
using tessarin::StatusIconStyle;

namespace {

// Settings on an ini file of their own, re-openable to see what reached the disk.
class AppSettingsTest : public ::testing::Test {
protected:
    // A separate directory per test, removed with the fixture, so no test sees another test's
    // file.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
    std::unique_ptr<QSettings> open() const {
        return std::make_unique<QSettings>(path(), QSettings::IniFormat);
    }
    // Writes raw values as another program (or an older version) would have left them.
    void store(const QList<std::pair<QString, QVariant>>& values) const {
        auto s = open();
        for (const auto& [key, value] : values)
            s->setValue(key, value);
        // Flushes the raw values to the file before the test opens its own QSettings on it.
        s->sync();
    }
    QVariant stored(const QString& key) const { return open()->value(key); }
};

TEST_F(AppSettingsTest, FreshUserGetsDefaultsAndNothingIsWritten) {
    auto defaults = open();
    // AppSettings reads from and writes to this QSettings, so defaults has to outlive it.
    AppSettings settings(*defaults);
    EXPECT_EQ(settings.maxHistory(), 100);
    EXPECT_EQ(settings.inlineCount(), 10);
    EXPECT_EQ(settings.groupSize(), 10);
    EXPECT_EQ(settings.menuTitleLength(), 28);
    EXPECT_TRUE(settings.showsNumbers());
    EXPECT_FALSE(settings.numbersStartAtZero());
    EXPECT_FALSE(settings.showsSnippetsFirst());
    EXPECT_TRUE(settings.searchesByTyping());
    EXPECT_TRUE(settings.capturesRichText());
    EXPECT_TRUE(settings.capturesImages());
    EXPECT_TRUE(settings.capturesFiles());
    EXPECT_FALSE(settings.capturesSelections());
    EXPECT_EQ(settings.retention(), HistoryRetention::forever);
    EXPECT_FALSE(settings.clearsHistoryOnQuit());
    EXPECT_EQ(settings.secretClearSeconds(), 30);
    EXPECT_TRUE(settings.pastesAutomatically());
    EXPECT_TRUE(settings.excludedBundleIDs().isEmpty());
    EXPECT_TRUE(settings.showsStatusItem());
    EXPECT_EQ(settings.statusIconStyle(), StatusIconStyle::symbol);
    EXPECT_FALSE(settings.enablesTransfer());
    EXPECT_EQ(settings.transferSessionMinutes(), 15);
    EXPECT_EQ(settings.maxTransferMB(), 100);

    // After a sync, the reads above must have left no keys: the file is absent or empty.
    defaults->sync();
    EXPECT_TRUE(open()->allKeys().isEmpty());
    EXPECT_FALSE(QFile::exists(path()) && QFile(path()).size() > 0);
}

TEST_F(AppSettingsTest, StoredValuesAreReadClampedOrReplacedWithoutWriteBack) {
    store({{QStringLiteral("maxHistory"), 5},
           {QStringLiteral("groupSize"), 1000},
           {QStringLiteral("inlineCount"), -3},
           {QStringLiteral("menuTitleLength"), QStringLiteral("not a number")},
           {QStringLiteral("secretClearSeconds"), 300},
           {QStringLiteral("maxTransferMB"), 5},
           {QStringLiteral("retention"), 7200},
           {QStringLiteral("statusIconStyle"), QStringLiteral("APPICON")},
           {QStringLiteral("showsNumbers"), false}});
    auto defaults = open();
    AppSettings settings(*defaults);
    // Each value is clamped to its range: maxHistory 5 goes up to 10, groupSize 1000 down to 50,
    // inlineCount −3 up to 0, while 300 and 5 already lie inside their ranges.
    EXPECT_EQ(settings.maxHistory(), 10);
    EXPECT_EQ(settings.groupSize(), 50);
    EXPECT_EQ(settings.inlineCount(), 0);
    EXPECT_EQ(settings.menuTitleLength(), 28); // unreadable: the default
    EXPECT_EQ(settings.secretClearSeconds(), 300);
    EXPECT_EQ(settings.maxTransferMB(), 5);
    // Retention is stored in seconds (86400 is oneDay, 604800 sevenDays), so 7200, which names no
    // retention, keeps the default, and so does "APPICON" with the wrong case.
    EXPECT_EQ(settings.retention(), HistoryRetention::forever);
    EXPECT_EQ(settings.statusIconStyle(), StatusIconStyle::symbol);
    EXPECT_FALSE(settings.showsNumbers());

    defaults->sync();
    // Clamped or replaced values are not written back: the file still holds exactly what was
    // stored.
    EXPECT_EQ(stored(QStringLiteral("maxHistory")).toInt(), 5);
    EXPECT_EQ(stored(QStringLiteral("groupSize")).toInt(), 1000);
    EXPECT_EQ(stored(QStringLiteral("inlineCount")).toInt(), -3);
    EXPECT_EQ(stored(QStringLiteral("retention")).toInt(), 7200);
    EXPECT_EQ(stored(QStringLiteral("statusIconStyle")).toString(), QStringLiteral("APPICON"));
}

// What a settings file may hold for a boolean (default true) or a number (default 15, range
// 1 to 60): the usual spellings are read, anything else keeps the default.
TEST_F(AppSettingsTest, BooleanAndNumberTextIsReadStrictly) {
    struct Case {
        QVariant stored;
        bool showsNumbers;
        int transferSessionMinutes;
    };
    // The same stored value is read once as the boolean and once as the number. For example "0"
    // gives false, and 0, clamped, gives 1; "12.5" is no integer and keeps 15; the double 30.0
    // gives 30; "off" is not an accepted spelling and keeps true.
    const Case cases[] = {
        {QStringLiteral("false"), false, 15},
        {QStringLiteral("FALSE"), false, 15},
        {QStringLiteral("0"), false, 1},
        {QStringLiteral("True"), true, 15},
        {QStringLiteral("1"), true, 1},
        {QStringLiteral("yes"), true, 15},
        {QStringLiteral("off"), true, 15},
        {QStringLiteral("2"), true, 2},
        {QString(), true, 15},
        {QStringLiteral("12.5"), true, 15},
        {QStringLiteral("45"), true, 45},
        {QStringLiteral("-7"), true, 1},
        {12.5, true, 15},
        {30.0, true, 30},
        {false, false, 15},
    };
    for (const Case& c : cases) {
        // Both keys are rewritten in every case, so no value from the case before is left behind.
        store({{QStringLiteral("showsNumbers"), c.stored},
               {QStringLiteral("transferSessionMinutes"), c.stored}});
        auto defaults = open();
        AppSettings settings(*defaults);
        EXPECT_EQ(settings.showsNumbers(), c.showsNumbers) << c.stored.toString().toStdString();
        EXPECT_EQ(settings.transferSessionMinutes(), c.transferSessionMinutes)
            << c.stored.toString().toStdString();
    }
}

TEST_F(AppSettingsTest, KnownEnumerationValuesAreRead) {
    store({{QStringLiteral("retention"), 604800},
           {QStringLiteral("statusIconStyle"), QStringLiteral("appIcon")}});
    auto defaults = open();
    AppSettings settings(*defaults);
    EXPECT_EQ(settings.retention(), HistoryRetention::sevenDays);
    EXPECT_EQ(settings.statusIconStyle(), StatusIconStyle::appIcon);
}

TEST_F(AppSettingsTest, OutOfRangeAssignmentIsPublishedRawThenClampedAndStoredClamped) {
    auto defaults = open();
    AppSettings settings(*defaults);
    QList<int> seen;
    int aboutToChange = 0;
    QObject::connect(&settings, &AppSettings::groupSizeChanged, [&](int v) { seen.append(v); });
    QObject::connect(&settings, &AppSettings::aboutToChange, [&] { ++aboutToChange; });

    // 60 is above groupSize's upper bound of 50: 60 is published first, then 50, and only 50 is
    // stored.
    settings.setGroupSize(60);
    EXPECT_EQ(seen, (QList<int>{60, 50}));
    EXPECT_GE(aboutToChange, 1);
    EXPECT_EQ(settings.groupSize(), 50);
    EXPECT_EQ(stored(QStringLiteral("groupSize")).toInt(), 50);

    seen.clear();
    // −1 is published as given, then clamped to the lower bound of 5.
    settings.setGroupSize(-1);
    EXPECT_EQ(seen, (QList<int>{-1, 5}));
    EXPECT_EQ(stored(QStringLiteral("groupSize")).toInt(), 5);
}

TEST_F(AppSettingsTest, BoundsAreInclusive) {
    auto defaults = open();
    AppSettings settings(*defaults);
    QList<int> seen;
    QObject::connect(&settings, &AppSettings::secretClearSecondsChanged,
                     [&](int v) { seen.append(v); });
    settings.setSecretClearSeconds(5);
    settings.setSecretClearSeconds(300);
    // 5 and 300 are both kept unchanged, with one signal each, so both bounds are inclusive.
    EXPECT_EQ(seen, (QList<int>{5, 300}));
    EXPECT_EQ(settings.secretClearSeconds(), 300);

    struct Case {
        // Each case pairs a setter and getter, as pointers to members, with the range they share
        // and the key they write.
        void (AppSettings::*set)(int);
        int (AppSettings::*get)() const;
        AppSettings::Range range;
        const char* key;
    };
    const Case cases[] = {
        {&AppSettings::setMaxHistory, &AppSettings::maxHistory, AppSettings::maxHistoryRange,
         "maxHistory"},
        {&AppSettings::setInlineCount, &AppSettings::inlineCount, AppSettings::inlineCountRange,
         "inlineCount"},
        {&AppSettings::setMenuTitleLength, &AppSettings::menuTitleLength,
         AppSettings::menuTitleLengthRange, "menuTitleLength"},
        {&AppSettings::setTransferSessionMinutes, &AppSettings::transferSessionMinutes,
         AppSettings::transferSessionMinutesRange, "transferSessionMinutes"},
        {&AppSettings::setMaxTransferMB, &AppSettings::maxTransferMB,
         AppSettings::maxTransferMBRange, "maxTransferMB"},
    };
    // Both bounds must be kept as given and stored. One step past either bound must give that
    // bound back.
    for (const Case& c : cases) {
        for (int v : {c.range.lower, c.range.upper}) {
            (settings.*c.set)(v);
            EXPECT_EQ((settings.*c.get)(), v) << c.key;
            EXPECT_EQ(stored(QLatin1String(c.key)).toInt(), v) << c.key;
        }
        (settings.*c.set)(c.range.upper + 1);
        EXPECT_EQ((settings.*c.get)(), c.range.upper) << c.key;
        (settings.*c.set)(c.range.lower - 1);
        EXPECT_EQ((settings.*c.get)(), c.range.lower) << c.key;
    }
}

TEST_F(AppSettingsTest, EveryChangeIsWrittenAtOnceAndReadBack) {
    {
        auto defaults = open();
        AppSettings settings(*defaults);
        settings.setRetention(HistoryRetention::oneDay);
        settings.setStatusIconStyle(StatusIconStyle::appIcon);
        settings.setShowsSnippetsFirst(true);
        settings.setPastesAutomatically(false);
        settings.setSearchesByTyping(false);
        // Written before the object goes away, not at quit.
        EXPECT_EQ(stored(QStringLiteral("retention")).toInt(), 86400);
        EXPECT_EQ(stored(QStringLiteral("statusIconStyle")).toString(), QStringLiteral("appIcon"));
        EXPECT_TRUE(stored(QStringLiteral("showsSnippetsFirst")).toBool());
    }
    auto defaults = open();
    AppSettings settings(*defaults);
    EXPECT_EQ(settings.retention(), HistoryRetention::oneDay);
    EXPECT_EQ(settings.statusIconStyle(), StatusIconStyle::appIcon);
    EXPECT_TRUE(settings.showsSnippetsFirst());
    EXPECT_FALSE(settings.pastesAutomatically());
    EXPECT_FALSE(settings.searchesByTyping());
}

TEST_F(AppSettingsTest, ExcludedListKeepsOrderAndDuplicatesAndRoundTrips) {
    // Covers duplicates kept in their order, a single entry and an empty list.
    const QList<QStringList> lists = {
        {QStringLiteral("org.example.b"), QStringLiteral("org.example.a"),
         QStringLiteral("org.example.b")},
        {QStringLiteral("KeePassXC")}, // an ini file gives a one-entry list back as a string
        {},
    };
    // Each list is set in its own scope, then read back through a new AppSettings on the same
    // file.
    for (const QStringList& list : lists) {
        {
            auto defaults = open();
            AppSettings settings(*defaults);
            QStringList published;
            QObject::connect(&settings, &AppSettings::excludedBundleIDsChanged,
                             [&](const QStringList& v) { published = v; });
            settings.setExcludedBundleIDs(list);
            EXPECT_EQ(published, list);
            EXPECT_EQ(settings.excludedBundleIDs(), list);
        }
        auto defaults = open();
        AppSettings settings(*defaults);
        EXPECT_EQ(settings.excludedBundleIDs(), list);
    }
}

} // namespace
