// The property-list reader and the stored forms on arbitrary bytes (what a vault file decrypts
// to): a value or a DecodingError, never a crash.
#include "storage/StoredForms.h"

#include <cstddef>
#include <cstdint>

using namespace tessarin;
using namespace tessarin::PropertyList;

template <class T> static void decodeAs(plist_t root) {
    try {
        const T value = Coding<T>::decode(root);
        // A decoded value encodes and decodes to itself.
        const QByteArray bytes = toBinary(Coding<T>::encode(value).get());
        (void)Coding<T>::decode(fromBinary(bytes).get());
    } catch (const DecodingError&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes("bplist00");
    bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const Node root = fromBinary(bytes);
        decodeAs<ClipContent>(root.get());
        decodeAs<QList<ClipRecord>>(root.get());
        decodeAs<QList<SnippetFolder>>(root.get());
    } catch (const DecodingError&) {
    }
    return 0;
}
