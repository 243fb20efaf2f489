// Names that devices suggest for the files they upload, made safe to create in the received
// folder: never empty, never a path, no control characters, short enough for any file system.
#include "transfer/TransferSession.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks how the rest is read: UTF-8 as a query arrives, or raw UTF-16
    // with lone surrogates and all.
    QString suggested;
    if (data[0] & 1) {
        suggested = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    } else {
        suggested = QString(reinterpret_cast<const QChar*>(data + 1), qsizetype((size - 1) / 2));
    }
    const QString name = tessarin::TransferSession::sanitizedFileName(suggested);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        __builtin_trap();
    if (name.startsWith(u'.') || name.toUtf8().size() > 200) __builtin_trap();
    for (char32_t c : name.toUcs4()) {
        if (c == u'/' || c == u'\\' || c == 0) __builtin_trap();
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) __builtin_trap();
    }
    return 0;
}
