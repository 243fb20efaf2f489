#include "storage/StoredForms.h"

#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::PropertyList;

namespace {

template <class T> T roundTrip(const T& value) {
    const QByteArray bytes = toBinary(Coding<T>::encode(value));
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    return Coding<T>::decode(fromBinary(bytes));
}

QDateTime utc(qint64 msSince1970) {
    return QDateTime::fromMSecsSinceEpoch(msSince1970, Qt::UTC);
}

ClipRecord sampleRecord() {
    ClipRecord r;
    r.id = QUuid::createUuid();
    r.kind = ClipKind::richText;
    r.title = QStringLiteral("中文 ⏎ emoji 🎉 & <tag>");
    r.fingerprint = QString(64, u'a');
    r.hasPlainText = true;
    r.lastUsed = utc(1767225600123); // 2026-01-01 00:00:00.123
    return r;
}

// A bplist00 file of the given objects (each its marker and payload, references one byte
// wide), the first one the root.
QByteArray handMade(const std::vector<QByteArray>& objects) {
    QByteArray file = "bplist00";
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint64(file.size()));
        file += object;
    }
    const quint64 table = quint64(file.size());
    for (const quint64 offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            file += char((offset >> shift) & 0xFF);
    QByteArray trailer(32, '\0');
    trailer[6] = 4; // offset width
    trailer[7] = 1; // reference width
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char((quint64(objects.size()) >> (56 - 8 * i)) & 0xFF);
        trailer[24 + i] = char((table >> (56 - 8 * i)) & 0xFF);
    }
    return file + trailer;
}

// The marker of an array (0xA) or dictionary (0xD) of `count` entries, with a 4-byte count.
QByteArray containerMarker(int kind, quint32 count) {
    QByteArray marker(1, char((kind << 4) | 0xF));
    marker += char(0x12);
    for (int shift = 24; shift >= 0; shift -= 8)
        marker += char((count >> shift) & 0xFF);
    return marker;
}

} // namespace

TEST(PropertyList, StoredValuesRoundTrip) {
    const ClipContent content(
        {{{QStringLiteral("public.utf8-plain-text"), QByteArray("hi\0there", 8)},
          {QStringLiteral("public.html"), QByteArray()}},
         {{QStringLiteral("public.png"), QByteArray(1000, '\xff')}}});
    EXPECT_EQ(roundTrip(content), content);
    EXPECT_EQ(roundTrip(ClipContent({})), ClipContent({}));

    const QList<ClipRecord> records{sampleRecord(), sampleRecord()};
    EXPECT_EQ(roundTrip(records), records);

    SnippetFolder folder;
    folder.title = QStringLiteral("常用");
    folder.isEnabled = false;
    folder.snippets = {Snippet{QUuid::createUuid(), QStringLiteral("签名"),
                               QStringLiteral("第一行\r\n第二行"), true, false},
                       Snippet{QUuid::createUuid(), QString(), QString(), false, true}};
    const QList<SnippetFolder> folders{folder, SnippetFolder{}};
    EXPECT_EQ(roundTrip(folders), folders);
}

TEST(PropertyList, RecordKeysAndValueForms) {
    const ClipRecord record = sampleRecord();
    const Value node = Coding<ClipRecord>::encode(record);
    const Dictionary dict(node, "record");
    EXPECT_EQ(dict.string("id"), record.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(dict.string("kind"), QStringLiteral("richText"));
    EXPECT_EQ(node.entries().size(), 6u);
    EXPECT_EQ(node.find(u"lastUsed")->type(), Value::Type::date);
    EXPECT_EQ(node.find(u"hasPlainText")->type(), Value::Type::boolean);
}

// Dates are a 64-bit float of seconds since 2001: every millisecond survives, before 2001 and
// far beyond the 32-bit second range alike; an invalid date stands for the reference date.
TEST(PropertyList, DatesKeepTheirMilliseconds) {
    struct Case {
        QDateTime in;
        QDateTime out;
    };
    const QDateTime reference = utc(978307200000);
    const Case cases[] = {
        {QDateTime(QDate(2069, 1, 19), QTime(3, 14, 8, 1), Qt::UTC),
         QDateTime(QDate(2069, 1, 19), QTime(3, 14, 8, 1), Qt::UTC)},
        {QDateTime(QDate(2200, 1, 1), QTime(0, 0, 0, 999), Qt::UTC),
         QDateTime(QDate(2200, 1, 1), QTime(0, 0, 0, 999), Qt::UTC)},
        {QDateTime(QDate(1800, 1, 1), QTime(0, 0, 0, 1), Qt::UTC),
         QDateTime(QDate(1800, 1, 1), QTime(0, 0, 0, 1), Qt::UTC)},
        {utc(978307200000 - 1500), utc(978307200000 - 1500)}, // 1.5 s before 2001
        {reference, reference},
        {utc(978307200999), utc(978307200999)},
        {QDateTime(), reference},
    };
    for (const Case& c : cases) {
        ClipRecord record = sampleRecord();
        record.lastUsed = c.in;
        EXPECT_EQ(roundTrip(record).lastUsed, c.out)
            << c.in.toString(Qt::ISODateWithMs).toStdString();
    }
}

// Every key is required with its type; a bad element spoils the whole list.
TEST(PropertyList, MissingOrMistypedKeysAreDecodingErrors) {
    struct Case {
        const char* key;
        std::optional<Value> replacement; // none: the key is removed
    };
    std::vector<Case> cases;
    for (const char* key : {"id", "kind", "title", "fingerprint", "hasPlainText", "lastUsed"})
        cases.push_back({key, std::nullopt});
    cases.push_back({"id", string(QStringLiteral("not-a-uuid"))});
    cases.push_back({"id", string(QStringLiteral("{") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces) + u'}')});
    cases.push_back({"kind", string(QStringLiteral("Text"))});
    cases.push_back({"hasPlainText", string(QStringLiteral("true"))});
    cases.push_back({"lastUsed", string(QStringLiteral("2026-01-01T00:00:00Z"))});
    cases.push_back({"title", data("x")});
    for (Case& c : cases) {
        Value list = array();
        append(list, Coding<ClipRecord>::encode(sampleRecord()));
        Value bad = Coding<ClipRecord>::encode(sampleRecord());
        if (c.replacement)
            set(bad, c.key, std::move(*c.replacement));
        else
            bad.remove(QString::fromLatin1(c.key));
        append(list, std::move(bad));
        const QByteArray bytes = toBinary(list);
        EXPECT_THROW(Coding<QList<ClipRecord>>::decode(fromBinary(bytes)), DecodingError) << c.key;
    }

    // A lower-case UUID is still a UUID.
    Value record = Coding<ClipRecord>::encode(sampleRecord());
    const QUuid id = QUuid::createUuid();
    set(record, "id", string(id.toString(QUuid::WithoutBraces)));
    EXPECT_EQ(Coding<ClipRecord>::decode(record).id, id);

    Value snippet = Coding<Snippet>::encode(Snippet{});
    snippet.remove(u"isEnabled");
    EXPECT_THROW(Coding<Snippet>::decode(snippet), DecodingError);

    Value content = dictionary();
    set(content, "items", string(QStringLiteral("nope")));
    EXPECT_THROW(Coding<ClipContent>::decode(content), DecodingError);
    EXPECT_THROW(Coding<ClipContent>::decode(array()), DecodingError);
}

TEST(PropertyList, NonPropertyListBytesAreRejected) {
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("bplist00"), QByteArray("<?xml version=\"1.0\"?><plist/>"),
          QByteArray("bplist00\x01\x02\x03 garbage garbage garbage garbage")}) {
        EXPECT_THROW(fromBinary(bytes), DecodingError) << bytes.toHex().toStdString();
    }
}

// Shapes no stored form has are refused before they cost more than their size: wide
// dictionaries (each key would be checked against all before it) and references repeated at
// one object (8 MB of them would become 8 million values).
TEST(PropertyList, ShapesNoStoredFormHasAreRefusedEarly) {
    const auto dictionaryOf = [](int keys) {
        // keys 1..keys are strings, key+1 a boolean they all map to.
        std::vector<QByteArray> objects{containerMarker(0xD, quint32(keys))};
        for (int i = 1; i <= keys; ++i)
            objects[0] += char(i);
        for (int i = 1; i <= keys; ++i)
            objects[0] += char(keys + 1);
        for (int i = 1; i <= keys; ++i)
            objects.push_back(QByteArray(1, char(0x52)) + char('a' + i / 26) + char('a' + i % 26));
        objects.push_back(QByteArray(1, char(0x09)));
        return handMade(objects);
    };
    EXPECT_EQ(fromBinary(dictionaryOf(64)).entries().size(), 64u);
    EXPECT_THROW(fromBinary(dictionaryOf(65)), DecodingError);

    // 8 million references to one boolean, and an array holding one array 100 times that holds
    // one boolean 100 times (10,000 values from a file of 260 bytes).
    const QByteArray flat = handMade(
        {containerMarker(0xA, 8'000'000) + QByteArray(8'000'000, '\x01'), QByteArray(1, '\x09')});
    const QByteArray nested =
        handMade({containerMarker(0xA, 100) + QByteArray(100, '\x01'),
                  containerMarker(0xA, 100) + QByteArray(100, '\x02'), QByteArray(1, '\x09')});
    for (const QByteArray& bytes : {flat, nested}) {
        try {
            fromBinary(bytes);
            ADD_FAILURE() << "read " << bytes.size() << " bytes";
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(),
                         "the binary property list holds more values than its size allows");
        }
    }
    // Shared references as other writers make them stay readable: 100 values from 130 bytes.
    EXPECT_EQ(fromBinary(handMade({containerMarker(0xA, 100) + QByteArray(100, '\x01'),
                                   QByteArray(1, '\x09')}))
                  .elements()
                  .size(),
              100u);
}

// The stored forms at their densest (empty snippets, empty representations) stay inside the
// budget of values per byte with room to spare.
TEST(PropertyList, DenseStoredFormsStayReadable) {
    SnippetFolder folder;
    for (int i = 0; i < 5000; ++i)
        folder.snippets.append(Snippet{QUuid::createUuid(), {}, {}, false, false});
    EXPECT_EQ(roundTrip(QList<SnippetFolder>{folder}), QList<SnippetFolder>{folder});
    QList<ClipContent::Item> items;
    for (int i = 0; i < 5000; ++i)
        items.append({{QStringLiteral("t"), QByteArray()}});
    EXPECT_EQ(roundTrip(ClipContent(items)), ClipContent(items));
}
