/*
 * Encodes a tree of Value objects as bplist00 bytes, decodes such bytes back into a tree, and
 * gives Value its accessors and the Dictionary wrapper that reads required keys. Writer first
 * flattens the tree into numbered objects (root first, dictionary keys shared by their text), then
 * writes each object, an offset table and a 32-byte trailer. Reader checks the trailer, then
 * follows references from the top object, bounding depth, total values, dictionary size and
 * cycles, and throws DecodingError for anything outside the stored forms. fromBinary checks the
 * header and the length before a Reader reads the trailer.
 */
#include "storage/PropertyList.h"

#include <QHash>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessarin::PropertyList {

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceEpochMs = 978307200000LL;
// About ±3 million years: far beyond any stored date, well inside QDateTime's range.
constexpr double maxDateSeconds = 1e14;
// Six unused bytes, the offset and reference widths, then the object count, the top object's index
// and the offset table's position at eight bytes each: 6 + 2 + 24 = 32.
constexpr qsizetype trailerLength = 32;
// Deeper nesting than any stored form; keeps a hostile file from exhausting the stack.
constexpr int maxDepth = 256;
// The stored forms' dictionaries have at most six keys. The bound keeps reading a
// dictionary (each key checked against those before it) from growing with its square.
constexpr quint64 maxDictionaryEntries = 64;
// A value of the tree takes 32 bytes of memory; the stored forms spend 8 or more bytes of
// file per value on average (markers, offsets, references, text). Many more values per byte
// come only from references repeated at one object, which would make a small file a huge
// tree.
constexpr quint64 fileBytesPerValue = 4;
static_assert(sizeof(Value) <= 32, "the tree's memory is budgeted by file size");
// Added to the size-based budget so that a small file may still hold some values: a 400-byte file
// gets 400 / 4 + 1024 = 1124.
constexpr quint64 minValueBudget = 1024;

// Every file starts with these eight bytes; the reader accepts no object offset inside them.
const QByteArray magic = QByteArrayLiteral("bplist00");

QString keyText(const char* key) {
    return QString::fromLatin1(key);
}

// The bytes needed for unsigned numbers up to `value` as bplist writes them: 1, 2, 4 or 8.
int widthFor(quint64 value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFFULL) return 4;
    return 8;
}

// The exponent that a marker's low nibble stores for a width: 1, 2, 4 and 8 become 0, 1, 2 and 3.
int log2Width(int width) {
    return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
}

// Writes the lowest `width` bytes of value, most significant first: 300 with width 2 gives 0x01
// 0x2C.
void appendBigEndian(QByteArray& out, quint64 value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// True only when every UTF-16 unit is below 0x80, which picks the one-byte string form; an empty
// string counts as ASCII.
bool isAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// Flattens a value tree into numbered objects and writes them as one bplist00 buffer; an instance
// serves a single write, since objects_ and keys_ are never cleared.
class Writer {
public:
    // The root must outlive the call, because objects_ keeps pointers into it until the last
    // object is written.
    QByteArray write(const Value& root) {
        collect(root);
        // References name object indices, so the needed width is that of the last index: 300
        // objects have indices up to 299, which take 2 bytes.
        refWidth_ = widthFor(objects_.size() - 1);
        out_ = magic;
        std::vector<quint64> offsets;
        offsets.reserve(objects_.size());
        for (const Object& object : objects_) {
            offsets.push_back(quint64(out_.size()));
            writeObject(object);
        }
        const quint64 tableOffset = quint64(out_.size());
        // Every recorded offset lies below the table's start, so the table's own offset bounds the
        // width each entry needs.
        const int offsetWidth = widthFor(tableOffset);
        for (const quint64 offset : offsets)
            appendBigEndian(out_, offset, offsetWidth);
        out_.append(6, '\0'); // unused, sort version
        out_.append(char(offsetWidth));
        out_.append(char(refWidth_));
        // The object count, the top object's index and the offset table's position, eight bytes
        // each, close the 32-byte trailer.
        appendBigEndian(out_, objects_.size(), 8);
        appendBigEndian(out_, 0, 8); // the root is the first object
        appendBigEndian(out_, tableOffset, 8);
        return std::move(out_);
    }

private:
    // A value, or a dictionary key (shared between the dictionaries that use it).
    struct Object {
        const Value* value = nullptr;
        const QString* key = nullptr;
        // For an array, the children's indices; for a dictionary, all key indices followed by all
        // value indices; empty otherwise.
        std::vector<quint64> refs;
    };

    // Numbers a value before its children (depth-first, so the root gets 0) and returns its index;
    // every element and dictionary value becomes its own object, even when it equals another.
    quint64 collect(const Value& value) {
        const quint64 index = objects_.size();
        objects_.push_back({&value, nullptr, {}});
        std::vector<quint64> refs;
        if (value.type() == Value::Type::array) {
            refs.reserve(value.elements().size());
            for (const Value& element : value.elements())
                refs.push_back(collect(element));
        } else if (value.type() == Value::Type::dictionary) {
            const auto& entries = value.entries();
            refs.reserve(entries.size() * 2);
            for (const Value::Entry& entry : entries)
                refs.push_back(keyObject(entry.first));
            for (const Value::Entry& entry : entries)
                refs.push_back(collect(entry.second));
        }
        // Set through the index, not through a reference taken earlier, because the recursive
        // push_back calls may have moved objects_'s storage.
        objects_[index].refs = std::move(refs);
        return index;
    }

    // A key text seen before answers its first index, so a key used in many dictionaries is
    // written once; the pointer stored is into the first dictionary that used it.
    quint64 keyObject(const QString& key) {
        const auto found = keys_.constFind(key);
        if (found != keys_.constEnd()) return *found;
        const quint64 index = objects_.size();
        objects_.push_back({nullptr, &key, {}});
        keys_.insert(key, index);
        return index;
    }

    // Counts below 15 sit in the marker's low nibble; larger ones set it to 0xF and follow with an
    // integer object, so an array of 300 gives 0xAF, 0x11, 0x01, 0x2C.
    void writeMarker(int high, quint64 count) {
        if (count < 15) {
            out_.append(char((high << 4) | int(count)));
            return;
        }
        out_.append(char((high << 4) | 0xF));
        const int width = widthFor(count);
        out_.append(char(0x10 | log2Width(width)));
        appendBigEndian(out_, count, width);
    }

    void writeString(const QString& text) {
        if (isAscii(text)) {
            writeMarker(0x5, quint64(text.size()));
            out_.append(text.toLatin1());
            return;
        }
        // The count is in UTF-16 units, not characters, matching the two bytes written per unit,
        // high byte first; a surrogate pair counts as 2.
        writeMarker(0x6, quint64(text.size()));
        const qsizetype start = out_.size();
        out_.resize(start + text.size() * 2);
        char* p = out_.data() + start;
        for (const QChar c : text) {
            *p++ = char(c.unicode() >> 8);
            *p++ = char(c.unicode() & 0xFF);
        }
    }

    void writeObject(const Object& object) {
        if (object.key) {
            writeString(*object.key);
            return;
        }
        const Value& value = *object.value;
        switch (value.type()) {
        case Value::Type::boolean:
            out_.append(char(value.boolean() ? 0x09 : 0x08));
            break;
        case Value::Type::integer:
            // Readers take 1, 2 and 4 bytes as unsigned and 8 bytes as signed.
            if (value.integer() < 0 || value.integer() > 0xFFFFFFFFLL) {
                // A value of -1 becomes 0x13 followed by eight 0xFF bytes; 2^32 also needs this
                // form, since four bytes end at 0xFFFFFFFF.
                out_.append(char(0x13));
                appendBigEndian(out_, quint64(value.integer()), 8);
            } else {
                // A value of 300 gives width 2, and so 0x11 0x01 0x2C.
                const int width = widthFor(quint64(value.integer()));
                out_.append(char(0x10 | log2Width(width)));
                appendBigEndian(out_, quint64(value.integer()), width);
            }
            break;
        case Value::Type::real:
        case Value::Type::date:
            // A date stores its seconds since the reference date as the same eight-byte double,
            // which real() answers for both types.
            out_.append(char(value.type() == Value::Type::real ? 0x23 : 0x33));
            appendBigEndian(out_, std::bit_cast<quint64>(value.real()), 8);
            break;
        case Value::Type::data:
            writeMarker(0x4, quint64(value.data().size()));
            out_.append(value.data());
            break;
        case Value::Type::string:
            writeString(value.string());
            break;
        case Value::Type::array:
        case Value::Type::dictionary:
            // A dictionary's marker counts entries, which is half its references, since each key
            // and each value takes one.
            writeMarker(value.type() == Value::Type::array ? 0xA : 0xD,
                        value.type() == Value::Type::array ? object.refs.size()
                                                           : object.refs.size() / 2);
            for (const quint64 ref : object.refs)
                appendBigEndian(out_, ref, refWidth_);
            break;
        }
    }

    std::vector<Object> objects_;
    QHash<QString, quint64> keys_;
    int refWidth_ = 1;
    QByteArray out_;
};

// Decodes a buffer whose length and header fromBinary has already checked; it reads the caller's
// bytes in place, so they must outlive the reader.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : bytes_(reinterpret_cast<const uchar*>(bytes.constData())), size_(quint64(bytes.size())) {
        // In range because the buffer holds at least the magic and a whole trailer.
        const uchar* trailer = bytes_ + size_ - trailerLength;
        offsetWidth_ = trailer[6];
        refWidth_ = trailer[7];
        count_ = number(trailer + 8, 8);
        const quint64 top = number(trailer + 16, 8);
        tableOffset_ = number(trailer + 24, 8);
        const quint64 tableEnd = size_ - trailerLength;
        // After these checks the offset table lies wholly between the header and the trailer, and
        // every index below count_ has an entry in it; dividing avoids overflow in count_ *
        // offsetWidth_.
        if (!validWidth(offsetWidth_) || !validWidth(refWidth_) || count_ == 0 || top >= count_ ||
            tableOffset_ < quint64(magic.size()) || tableOffset_ > tableEnd ||
            count_ > (tableEnd - tableOffset_) / quint64(offsetWidth_))
            damaged();
        top_ = top;
        inProgress_.assign(count_, false);
        // Caps the values one read may create, repeated references included: a 10 000-byte file
        // allows 10 000 / 4 + 1024 = 3524.
        budget_ = size_ / fileBytesPerValue + minValueBudget;
    }

    Value read() { return object(top_, 0, false); }

private:
    // Every rejection ends here, so a damaged file surfaces only as DecodingError.
    [[noreturn]] static void damaged(const char* what = "is damaged") {
        throw DecodingError(QStringLiteral("the binary property list %1").arg(QLatin1String(what)));
    }

    static bool validWidth(int width) {
        return width == 1 || width == 2 || width == 4 || width == 8;
    }

    // A big-endian unsigned read of 1 to 8 bytes; callers bound the range with need first.
    static quint64 number(const uchar* p, int width) {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    // Object bytes lie between the header and the offset table.
    void need(quint64 offset, quint64 length) const {
        // Compared by subtraction so that offset + length cannot wrap around and pass: a length
        // near 2^64 fails instead.
        if (offset > tableOffset_ || length > tableOffset_ - offset) damaged();
    }

    // The element count of a marker and where the object's payload starts.
    quint64 count(quint64 offset, int low, quint64& start) const {
        // A nibble below 0xF is the count itself, with the payload right after the marker; 0xF
        // means that an integer object of 1, 2, 4 or 8 bytes follows and the payload starts behind
        // it.
        if (low != 0xF) {
            start = offset + 1;
            return quint64(low);
        }
        need(offset + 1, 1);
        const uchar marker = bytes_[offset + 1];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) damaged();
        const int width = 1 << (marker & 0xF);
        need(offset + 2, quint64(width));
        start = offset + 2 + quint64(width);
        return number(bytes_ + offset + 2, width);
    }

    // A dictionary key becomes no value of the tree, so it costs none of the budget.
    Value object(quint64 index, int depth, bool isKey) {
        // Depth counts levels below the top object, so nesting deeper than maxDepth ends the read
        // before the recursion grows the stack further.
        if (index >= count_ || depth > maxDepth) damaged();
        // Post-decrement: the value that finds the budget at zero is the first one over it.
        if (!isKey && budget_-- == 0) damaged("holds more values than its size allows");
        const quint64 offset =
            number(bytes_ + tableOffset_ + index * quint64(offsetWidth_), offsetWidth_);
        // An offset inside the header would read the magic bytes as objects.
        if (offset < quint64(magic.size())) damaged();
        need(offset, 1);
        const uchar marker = bytes_[offset];
        const int high = marker >> 4;
        const int low = marker & 0xF;
        quint64 start = 0;
        switch (high) {
        case 0x0:
            if (low == 0x8 || low == 0x9) return Value::makeBoolean(low == 0x9);
            break;
        case 0x1:
            if (low <= 3) {
                const int width = 1 << low;
                need(offset + 1, quint64(width));
                const quint64 raw = number(bytes_ + offset + 1, width);
                // Only eight-byte integers are signed, mirroring the writer, which uses that width
                // for every negative number.
                return Value::makeInteger(width == 8 ? std::bit_cast<qint64>(raw) : qint64(raw));
            }
            break;
        case 0x2:
        case 0x3:
            // Accepts 0x22 (float), 0x23 (double) and 0x33 (date as a double); a four-byte date is
            // refused.
            if (low == 3 || (high == 0x2 && low == 2)) {
                const int width = 1 << low;
                need(offset + 1, quint64(width));
                const quint64 raw = number(bytes_ + offset + 1, width);
                const double seconds = width == 8 ? std::bit_cast<double>(raw)
                                                  : double(std::bit_cast<float>(quint32(raw)));
                return high == 0x2 ? Value::makeReal(seconds) : Value::makeDate(seconds);
            }
            break;
        case 0x4: {
            const quint64 length = count(offset, low, start);
            need(start, length);
            return Value::makeData(cachedData(index, start, length));
        }
        case 0x5:
        case 0x6: {
            const quint64 length = count(offset, low, start);
            // Guards the doubling below, which could otherwise wrap around and pass the bounds
            // check.
            if (high == 0x6 && length > std::numeric_limits<quint64>::max() / 2) damaged();
            need(start, high == 0x6 ? length * 2 : length);
            return Value::makeString(cachedString(index, high == 0x6, start, length));
        }
        case 0xA:
        case 0xD: {
            const quint64 n = count(offset, low, start);
            const quint64 refs = high == 0xD ? n * 2 : n;
            // The references must end before the offset table; requiring n <= tableOffset_ also
            // refuses any n large enough for n * 2 to have wrapped.
            if (n > tableOffset_ || refs > (tableOffset_ - start) / quint64(refWidth_)) damaged();
            // Checked before the reserve below, so a forged count cannot allocate more than the
            // file could fill.
            if (n > budget_) damaged("holds more values than its size allows");
            if (high == 0xD && n > maxDictionaryEntries)
                damaged("has a dictionary with more keys than any stored form");
            // Only objects on the current path are marked, so an object reached by two separate
            // paths is read twice (and charged twice to the budget), while one that contains
            // itself is refused.
            if (inProgress_[index]) damaged("contains itself");
            inProgress_[index] = true;
            Value value = high == 0xA ? Value::makeArray() : Value::makeDictionary();
            // Exactly the room the elements take (n is within the budget): growing by
            // doubling could hold twice that.
            if (high == 0xA) value.elements().reserve(size_t(n));
            const uchar* ref = bytes_ + start;
            for (quint64 i = 0; i < n; ++i) {
                if (high == 0xA) {
                    value.append(object(number(ref + i * refWidth_, refWidth_), depth + 1, false));
                    continue;
                }
                // The first n references are keys and the next n their values; keys are read with
                // isKey, so they draw nothing from the budget.
                Value key = object(number(ref + i * refWidth_, refWidth_), depth + 1, true);
                if (key.type() != Value::Type::string) damaged("has a key that is not a string");
                // A key repeated in the file keeps its first position and takes the later value,
                // since set replaces.
                value.set(key.string(),
                          object(number(ref + (n + i) * refWidth_, refWidth_), depth + 1, false));
            }
            inProgress_[index] = false;
            return value;
        }
        default:
            break;
        }
        damaged("holds a kind of value the stored forms do not use");
    }

    // Strings and data referenced more than once share one copy.
    QByteArray cachedData(quint64 index, quint64 start, quint64 length) {
        // Keyed by object index: a string or data object referenced again answers the stored
        // QByteArray, which Qt's implicit sharing lets each use share.
        auto found = data_.constFind(index);
        if (found != data_.constEnd()) return *found;
        QByteArray bytes(reinterpret_cast<const char*>(bytes_ + start), qsizetype(length));
        data_.insert(index, bytes);
        return bytes;
    }

    QString cachedString(quint64 index, bool utf16, quint64 start, quint64 length) {
        auto found = strings_.constFind(index);
        if (found != strings_.constEnd()) return *found;
        QString text;
        if (utf16) {
            text.resize(qsizetype(length));
            const uchar* p = bytes_ + start;
            for (qsizetype i = 0; i < qsizetype(length); ++i, p += 2)
                text[i] = QChar(char16_t((p[0] << 8) | p[1]));
        } else {
            text = QString::fromLatin1(reinterpret_cast<const char*>(bytes_ + start),
                                       qsizetype(length));
        }
        strings_.insert(index, text);
        return text;
    }

    const uchar* bytes_;
    quint64 size_;
    int offsetWidth_ = 0;
    int refWidth_ = 0;
    quint64 count_ = 0;
    quint64 top_ = 0;
    quint64 tableOffset_ = 0;
    quint64 budget_ = 0;
    std::vector<bool> inProgress_;
    QHash<quint64, QByteArray> data_;
    QHash<quint64, QString> strings_;
};

} // namespace

Value Value::makeString(QString text) {
    Value v;
    v.payload_ = std::move(text);
    return v;
}

Value Value::makeBoolean(bool flag) {
    Value v;
    v.payload_ = flag;
    return v;
}

Value Value::makeInteger(qint64 number) {
    Value v;
    v.payload_ = number;
    return v;
}

Value Value::makeReal(double number) {
    Value v;
    v.payload_ = number;
    return v;
}

Value Value::makeDate(double seconds) {
    Value v;
    v.payload_ = Date{seconds};
    return v;
}

Value Value::makeData(QByteArray bytes) {
    Value v;
    v.payload_ = std::move(bytes);
    return v;
}

Value Value::makeArray() {
    Value v;
    v.payload_ = std::vector<Value>();
    return v;
}

Value Value::makeDictionary() {
    Value v;
    v.payload_ = std::vector<Entry>();
    return v;
}

bool Value::boolean() const {
    // Any other type reads as integer() != 0, so an integer 5 is true and a string is false.
    if (const bool* flag = std::get_if<bool>(&payload_)) return *flag;
    return integer() != 0;
}

qint64 Value::integer() const {
    const qint64* number = std::get_if<qint64>(&payload_);
    return number ? *number : 0;
}

double Value::real() const {
    // A date answers its seconds; any other type answers 0.
    if (const double* number = std::get_if<double>(&payload_)) return *number;
    const Date* date = std::get_if<Date>(&payload_);
    return date ? date->seconds : 0;
}

const QString& Value::string() const {
    // A function-local static, so the reference returned for another type stays valid.
    static const QString none;
    const QString* text = std::get_if<QString>(&payload_);
    return text ? *text : none;
}

const QByteArray& Value::data() const {
    static const QByteArray none;
    const QByteArray* bytes = std::get_if<QByteArray>(&payload_);
    return bytes ? *bytes : none;
}

const std::vector<Value>& Value::elements() const {
    static const std::vector<Value> none;
    const auto* list = std::get_if<std::vector<Value>>(&payload_);
    return list ? *list : none;
}

std::vector<Value>& Value::elements() {
    // Discards any other payload, so the reference returned is always into an array.
    if (!std::holds_alternative<std::vector<Value>>(payload_)) payload_ = std::vector<Value>();
    return std::get<std::vector<Value>>(payload_);
}

const std::vector<Value::Entry>& Value::entries() const {
    static const std::vector<Entry> none;
    const auto* list = std::get_if<std::vector<Entry>>(&payload_);
    return list ? *list : none;
}

const char* Value::typeName(Type type) {
    switch (type) {
    case Type::boolean:
        return "a boolean";
    case Type::integer:
        return "an integer";
    case Type::real:
        return "a number";
    case Type::date:
        return "a date";
    case Type::data:
        return "data";
    case Type::string:
        return "a string";
    case Type::array:
        return "an array";
    case Type::dictionary:
        return "a dictionary";
    }
    return "a value";
}

// A linear scan in entry order that answers the first match, or null when the value is no
// dictionary.
const Value* Value::find(QStringView key) const {
    for (const Entry& entry : entries())
        if (entry.first == key) return &entry.second;
    return nullptr;
}

Value* Value::find(QStringView key) {
    auto* list = std::get_if<std::vector<Entry>>(&payload_);
    if (!list) return nullptr;
    for (Entry& entry : *list)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

void Value::set(const QString& key, Value value) {
    // An existing key keeps its place and takes the new value; a new key goes to the end.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    if (!std::holds_alternative<std::vector<Entry>>(payload_)) payload_ = std::vector<Entry>();
    std::get<std::vector<Entry>>(payload_).emplace_back(key, std::move(value));
}

void Value::remove(QStringView key) {
    // Removes every entry with that key; a value that is no dictionary is left unchanged.
    if (auto* list = std::get_if<std::vector<Entry>>(&payload_))
        std::erase_if(*list, [&](const Entry& entry) { return entry.first == key; });
}

void Value::append(Value value) {
    elements().push_back(std::move(value));
}

QByteArray toBinary(const Value& root) {
    return Writer().write(root);
}

Value fromBinary(const QByteArray& bytes) {
    // Checked here because Reader's constructor reads the trailer from the last 32 bytes without a
    // length check of its own.
    if (bytes.size() < magic.size() + trailerLength || !bytes.startsWith(magic))
        throw DecodingError("the data is not a binary property list");
    return Reader(bytes).read();
}

Value string(const QString& value) {
    return Value::makeString(value);
}

Value boolean(bool value) {
    return Value::makeBoolean(value);
}

Value data(const QByteArray& value) {
    return Value::makeData(value);
}

Value date(const QDateTime& value) {
    // Whole milliseconds after the reference date, turned into seconds: a time 1.5 s after it
    // gives 1500 ms, so 1.5.
    const qint64 ms = value.isValid() ? value.toMSecsSinceEpoch() - referenceEpochMs : 0;
    return Value::makeDate(double(ms) / 1000.0);
}

Value uuid(const QUuid& value) {
    // Without braces and upper-cased, the 36-character form that Dictionary::uuid requires on
    // reading.
    return string(value.toString(QUuid::WithoutBraces).toUpper());
}

Value dictionary() {
    return Value::makeDictionary();
}

Value array() {
    return Value::makeArray();
}

void set(Value& dictionary, const char* key, Value value) {
    dictionary.set(QString::fromLatin1(key), std::move(value));
}

void append(Value& array, Value value) {
    array.append(std::move(value));
}

// Keeps references to node and to what, so both must outlive the Dictionary.
Dictionary::Dictionary(const Value& node, const char* what) : node_(node), what_(what) {
    if (node.type() != Value::Type::dictionary)
        throw DecodingError(QStringLiteral("%1 is not a dictionary").arg(QLatin1String(what)));
}

// Finds the first entry with the key and checks its type exactly: an integer stored where a
// boolean is asked for is refused, not converted.
const Value& Dictionary::require(const char* key, Value::Type type) const {
    const Value* item = node_.find(keyText(key));
    if (!item)
        throw DecodingError(
            QStringLiteral("%1 lacks the key \"%2\"").arg(QLatin1String(what_), keyText(key)));
    if (item->type() != type)
        throw DecodingError(
            QStringLiteral("the key \"%2\" of %1 is not %3")
                .arg(QLatin1String(what_), keyText(key), QLatin1String(Value::typeName(type))));
    return *item;
}

QString Dictionary::string(const char* key) const {
    return require(key, Value::Type::string).string();
}

bool Dictionary::boolean(const char* key) const {
    return require(key, Value::Type::boolean).boolean();
}

QByteArray Dictionary::data(const char* key) const {
    return require(key, Value::Type::data).data();
}

QDateTime Dictionary::date(const char* key) const {
    const double seconds = require(key, Value::Type::date).real();
    // Checked before rounding, since llround has no meaningful result for NaN, infinities or
    // values beyond qint64.
    if (!std::isfinite(seconds) || std::abs(seconds) > maxDateSeconds)
        throw DecodingError(QStringLiteral("the key \"%2\" of %1 is not a usable date")
                                .arg(QLatin1String(what_), keyText(key)));
    // Rounding to whole milliseconds undoes the float's error (0.123 is 0.12299999…).
    const qint64 ms = std::llround(seconds * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + ms, Qt::UTC);
}

QUuid Dictionary::uuid(const char* key) const {
    const QString text = string(key);
    const QUuid value = QUuid::fromString(text);
    // fromString also takes braces; the stored form has none and is exactly 36 characters.
    const bool nilUuid = text == QLatin1String("00000000-0000-0000-0000-000000000000");
    // fromString answers the null UUID when it cannot parse, so a null result passes only when the
    // text is the nil UUID itself; a braced 38-character form fails the length.
    if (text.size() != 36 || (value.isNull() && !nilUuid))
        throw DecodingError(QStringLiteral("the key \"%2\" of %1 is not a UUID")
                                .arg(QLatin1String(what_), keyText(key)));
    return value;
}

const Value& Dictionary::array(const char* key) const {
    return require(key, Value::Type::array);
}

} // namespace tessarin::PropertyList
