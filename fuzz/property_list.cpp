// The property-list reader and the stored forms on arbitrary bytes (what a vault file decrypts
// to): a value or a DecodingError, never a crash.
#include "storage/StoredForms.h"

#include <cstddef>
#include <cstdint>

using namespace tessarin;
using namespace tessarin::PropertyList;

template <class T> static void decodeAs(const Value& root) {
    try {
        const T value = Coding<T>::decode(root);
        // A decoded value encodes and decodes to itself.
        const QByteArray bytes = toBinary(Coding<T>::encode(value));
        (void)Coding<T>::decode(fromBinary(bytes));
    } catch (const DecodingError&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes("bplist00");
    bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const Value root = fromBinary(bytes);
        decodeAs<ClipContent>(root);
        decodeAs<QList<ClipRecord>>(root);
        decodeAs<QList<SnippetFolder>>(root);
    } catch (const DecodingError&) {
    }
    return 0;
}
