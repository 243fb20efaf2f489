// The property-list coding: a value, its dictionary and the error decoding throws, one
// format's types that are only used together.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <stdexcept>
#include <utility>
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

// One property-list value and everything below it.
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

    Type type() const { return type_; }
    static const char* typeName(Type type);

    bool boolean() const { return number_ != 0; }
    qint64 integer() const { return number_; }
    double real() const { return real_; } // also the date's seconds
    const QString& string() const { return text_; }
    const QByteArray& data() const { return bytes_; }
    const std::vector<Value>& elements() const { return elements_; }
    std::vector<Value>& elements() { return elements_; }
    // A dictionary's entries in insertion (or file) order.
    const std::vector<Entry>& entries() const { return entries_; }

    // The value stored under `key`, or null.
    const Value* find(QStringView key) const;
    Value* find(QStringView key);
    // Replaces the value under `key`, or adds it at the end.
    void set(const QString& key, Value value);
    void remove(QStringView key);
    void append(Value value);

private:
    Type type_ = Type::boolean;
    qint64 number_ = 0;
    double real_ = 0;
    QString text_;
    QByteArray bytes_;
    std::vector<Value> elements_;
    std::vector<Entry> entries_;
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
