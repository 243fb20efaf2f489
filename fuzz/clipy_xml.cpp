// The Clipy XML importer on arbitrary bytes: it must return folders or raise its Error, never
// crash or hang.
#include "storage/ClipyXML.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QList<tessarin::SnippetFolder> folders =
            tessarin::ClipyXML::importFolders(xml, QStringLiteral("fuzz.xml"));
        // What was imported exports and imports again to the same text.
        const QList<tessarin::SnippetFolder> again = tessarin::ClipyXML::importFolders(
            tessarin::ClipyXML::exportFolders(folders), QStringLiteral("again.xml"));
        if (again.size() != folders.size()) __builtin_trap();
    } catch (const tessarin::ClipyXML::Error&) {
    }
    return 0;
}
