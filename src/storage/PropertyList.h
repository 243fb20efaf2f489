// The property-list coding: a value, its dictionary and the error decoding throws, one
// format's types that are only used together.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

// Binary property lists (bplist00), written and read here so that every string keeps every
// character: the common C libraries pass strings as NUL-terminated text and cut them at the
// first U+0000. The files stay plain bplist00 that any reader opens.
namespace tessarin::PropertyList {

// A stored file whose property list is not what the reader expects: not a binary property
// list, a missing key, or a value of the wrong type.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit DecodingError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// One property-list value and everything below it. Kept small (32 bytes): a file's tree holds
// one per value, and the size of a value is what the reader's budget multiplies.
class Value {
public:
    enum class Type { boolean, integer, real, date, data, string, array, dictionary };
    using Entry = std::pair<QString, Value>;

    Value() = default; // false

    static Value makeString(QString text);
    static Value makeBoolean(bool flag);
    static Value makeInteger(qint64 number);
    static Value makeReal(double number);
    // Seconds relative to 2001-01-01 UTC.
    static Value makeDate(double seconds);
    static Value makeData(QByteArray bytes);
    static Value makeArray();
    static Value makeDictionary();

    // The alternatives stand in the order of Type.
    Type type() const { return Type(payload_.index()); }
    static const char* typeName(Type type);

    // Each accessor answers the empty or zero value for a value of another type.
    bool boolean() const;
    qint64 integer() const;
    double real() const; // also the date's seconds
    const QString& string() const;
    const QByteArray& data() const;
    const std::vector<Value>& elements() const;
    // An array's elements; any other value becomes an empty array first.
    std::vector<Value>& elements();
    // A dictionary's entries in insertion (or file) order.
    const std::vector<Entry>& entries() const;

    // The value stored under `key`, or null.
    const Value* find(QStringView key) const;
    Value* find(QStringView key);
    // Replaces the value under `key`, or adds it at the end (a value that is no dictionary
    // becomes an empty one first).
    void set(const QString& key, Value value);
    void remove(QStringView key);
    // Adds to an array (a value that is no array becomes an empty one first).
    void append(Value value);

private:
    struct Date {
        double seconds;
    };
    std::variant<bool, qint64, double, Date, QByteArray, QString, std::vector<Value>,
                 std::vector<Entry>>
        payload_;
};

// The value as bplist00 bytes.
QByteArray toBinary(const Value& root);
// The value of bplist00 bytes; raises DecodingError for anything else.
Value fromBinary(const QByteArray& bytes);

Value string(const QString& value);
Value boolean(bool value);
Value data(const QByteArray& value);
// Kept to the millisecond; an invalid date stands for the reference date.
Value date(const QDateTime& value);
// Canonical upper-case form with hyphens.
Value uuid(const QUuid& value);
Value dictionary();
Value array();
void set(Value& dictionary, const char* key, Value value);
void append(Value& array, Value value);

// Read access to a dictionary in which every asked key is required: a missing key or a
// value of another type raises DecodingError naming the key and `what` the dictionary is.
class Dictionary {
public:
    Dictionary(const Value& node, const char* what);

    QString string(const char* key) const;
    bool boolean(const char* key) const;
    QByteArray data(const char* key) const;
    QDateTime date(const char* key) const;
    QUuid uuid(const char* key) const;
    const Value& array(const char* key) const;

private:
    const Value& require(const char* key, Value::Type type) const;

    const Value& node_;
    const char* what_;
};

// The array elements, in order; raises DecodingError when `node` is no array.
template <class F> void forEach(const Value& node, const char* what, F&& f) {
    if (node.type() != Value::Type::array)
        throw DecodingError(QStringLiteral("%1 is not an array").arg(QLatin1String(what)));
    for (const Value& element : node.elements())
        f(element);
}

// The stored form of a value type: `static Value encode(const T&)` and
// `static T decode(const Value&)` (raising DecodingError). Specialised for every type the
// vault stores.
template <class T> struct Coding;

} // namespace tessarin::PropertyList
