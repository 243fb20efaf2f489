#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <memory>
#include <plist/plist.h>
#include <stdexcept>

namespace tessarin::PropertyList {

// A stored file whose property list is not what the reader expects: not a binary property
// list, a missing key, or a value of the wrong type.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit DecodingError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
// An owned property-list node (and everything below it).
using Node = std::unique_ptr<void, NodeDeleter>;

// bplist00 bytes of a property list, in libplist's own buffer (no copy for large contents).
struct Binary {
    struct Deleter {
        void operator()(char* bytes) const { plist_to_bin_free(bytes); }
    };
    std::unique_ptr<char, Deleter> bytes;
    uint32_t length = 0;
};
Binary encodeBinary(plist_t root);
// The same bytes as an array.
QByteArray toBinary(plist_t root);
// The property list in bplist00 bytes; raises DecodingError for anything else.
Node fromBinary(const QByteArray& bytes);

// Dates are kept as whole seconds relative to 2001-01-01 UTC in a 32-bit integer plus
// microseconds; dates outside that range (before 1932-12-13, after 2069-01-19) are clamped.
QDateTime minimumDate();
QDateTime maximumDate();

Node string(const QString& value);
Node boolean(bool value);
Node data(const QByteArray& value);
Node date(const QDateTime& value);
// Canonical upper-case form with hyphens.
Node uuid(const QUuid& value);
Node dictionary();
Node array();
void set(plist_t dictionary, const char* key, Node value);
void append(plist_t array, Node value);

// Read access to a dictionary in which every asked key is required: a missing key or a
// value of another type raises DecodingError naming the key and `what` the dictionary is.
class Dictionary {
public:
    Dictionary(plist_t node, const char* what);

    QString string(const char* key) const;
    bool boolean(const char* key) const;
    QByteArray data(const char* key) const;
    QDateTime date(const char* key) const;
    QUuid uuid(const char* key) const;
    // An array node owned by the dictionary.
    plist_t array(const char* key) const;

private:
    plist_t require(const char* key, plist_type type, const char* typeName) const;

    plist_t node_;
    const char* what_;
};

// The array elements, in order; raises DecodingError when `node` is no array.
template <class F> void forEach(plist_t node, const char* what, F&& f) {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY)
        throw DecodingError(QStringLiteral("%1 is not an array").arg(QLatin1String(what)));
    const uint32_t n = plist_array_get_size(node);
    for (uint32_t i = 0; i < n; ++i)
        f(plist_array_get_item(node, i));
}

// The stored form of a value type: `static Node encode(const T&)` and `static T decode(plist_t)`
// (raising DecodingError). Specialised for every type the vault stores.
template <class T> struct Coding;

} // namespace tessarin::PropertyList
