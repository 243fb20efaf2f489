#include "storage/PropertyList.h"

#include <cmath>
#include <limits>

namespace tessarin::PropertyList {

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceEpochMs = 978307200000LL;
constexpr qint64 minSeconds = std::numeric_limits<int32_t>::min();
constexpr qint64 maxSeconds = std::numeric_limits<int32_t>::max();

Node owned(plist_t node) {
    if (!node) throw std::bad_alloc();
    return Node(node);
}

QString keyText(const char* key) {
    return QString::fromLatin1(key);
}

} // namespace

Binary encodeBinary(plist_t root) {
    char* bytes = nullptr; // libplist writes nothing unless this starts out null
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    if (!bytes) throw std::runtime_error("could not encode the property list");
    return {std::unique_ptr<char, Binary::Deleter>(bytes), length};
}

QByteArray toBinary(plist_t root) {
    const Binary binary = encodeBinary(root);
    return QByteArray(binary.bytes.get(), qsizetype(binary.length));
}

Node fromBinary(const QByteArray& bytes) {
    if (bytes.size() < 8 || !bytes.startsWith("bplist00") ||
        quint64(bytes.size()) > std::numeric_limits<uint32_t>::max())
        throw DecodingError("the data is not a binary property list");
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root) throw DecodingError("the binary property list is damaged");
    return Node(root);
}

QDateTime minimumDate() {
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + minSeconds * 1000, Qt::UTC);
}

QDateTime maximumDate() {
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + maxSeconds * 1000 + 999, Qt::UTC);
}

Node string(const QString& value) {
    return owned(plist_new_string(value.toUtf8().constData()));
}

Node boolean(bool value) {
    return owned(plist_new_bool(value ? 1 : 0));
}

Node data(const QByteArray& value) {
    return owned(plist_new_data(value.constData(), uint64_t(value.size())));
}

Node date(const QDateTime& value) {
    // An invalid date has no instant; the reference date stands in for it.
    const qint64 ms = value.isValid() ? value.toMSecsSinceEpoch() - referenceEpochMs : 0;
    qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // floor
    qint64 micros = (ms - seconds * 1000) * 1000;
    if (seconds > maxSeconds) {
        seconds = maxSeconds;
        micros = 999000;
    } else if (seconds < minSeconds) {
        seconds = minSeconds;
        micros = 0;
    }
    return owned(plist_new_date(int32_t(seconds), int32_t(micros)));
}

Node uuid(const QUuid& value) {
    return string(value.toString(QUuid::WithoutBraces).toUpper());
}

Node dictionary() {
    return owned(plist_new_dict());
}

Node array() {
    return owned(plist_new_array());
}

void set(plist_t dictionary, const char* key, Node value) {
    plist_dict_set_item(dictionary, key, value.release());
}

void append(plist_t array, Node value) {
    plist_array_append_item(array, value.release());
}

Dictionary::Dictionary(plist_t node, const char* what) : node_(node), what_(what) {
    if (!node || plist_get_node_type(node) != PLIST_DICT)
        throw DecodingError(QStringLiteral("%1 is not a dictionary").arg(QLatin1String(what)));
}

plist_t Dictionary::require(const char* key, plist_type type, const char* typeName) const {
    plist_t item = plist_dict_get_item(node_, key);
    if (!item)
        throw DecodingError(
            QStringLiteral("%1 lacks the key \"%2\"").arg(QLatin1String(what_), keyText(key)));
    if (plist_get_node_type(item) != type)
        throw DecodingError(QStringLiteral("the key \"%2\" of %1 is not %3")
                                .arg(QLatin1String(what_), keyText(key), QLatin1String(typeName)));
    return item;
}

QString Dictionary::string(const char* key) const {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(require(key, PLIST_STRING, "a string"), &length);
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
}

bool Dictionary::boolean(const char* key) const {
    uint8_t value = 0;
    plist_get_bool_val(require(key, PLIST_BOOLEAN, "a boolean"), &value);
    return value != 0;
}

QByteArray Dictionary::data(const char* key) const {
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(require(key, PLIST_DATA, "data"), &length);
    return bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
}

QDateTime Dictionary::date(const char* key) const {
    int32_t seconds = 0;
    int32_t micros = 0;
    plist_get_date_val(require(key, PLIST_DATE, "a date"), &seconds, &micros);
    // libplist truncates the stored float toward zero and gives the fraction's magnitude,
    // so before 2001 it counts backwards. Rounding to whole milliseconds undoes the float's
    // error (0.123 comes back as 122999 microseconds).
    const qint64 fractionMs = std::llround(std::abs(double(micros)) / 1000.0);
    const qint64 ms = qint64(seconds) * 1000 + (seconds < 0 ? -fractionMs : fractionMs);
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + ms, Qt::UTC);
}

QUuid Dictionary::uuid(const char* key) const {
    const QString text = string(key);
    const QUuid value = QUuid::fromString(text);
    // fromString also takes braces; the stored form has none and is exactly 36 characters.
    const bool nilUuid = text == QLatin1String("00000000-0000-0000-0000-000000000000");
    if (text.size() != 36 || (value.isNull() && !nilUuid))
        throw DecodingError(QStringLiteral("the key \"%2\" of %1 is not a UUID")
                                .arg(QLatin1String(what_), keyText(key)));
    return value;
}

plist_t Dictionary::array(const char* key) const {
    return require(key, PLIST_ARRAY, "an array");
}

} // namespace tessarin::PropertyList
