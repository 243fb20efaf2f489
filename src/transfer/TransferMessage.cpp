/*
 * Decides which conversation entries count as images: a file payload whose extension is in a fixed
 * set, matched case-insensitively; text payloads never do.
 */
#include "transfer/TransferMessage.h"

#include <QFileInfo>

namespace tessarin {

const QSet<QString>& TransferMessage::imageExtensions() {
    static const QSet<QString> extensions{QStringLiteral("png"),  QStringLiteral("jpg"),
                                          QStringLiteral("jpeg"), QStringLiteral("gif"),
                                          QStringLiteral("heic"), QStringLiteral("webp"),
                                          QStringLiteral("bmp")};
    return extensions;
}

bool TransferMessage::isImage() const {
    if (!payload.isFile()) return false;
    // suffix() takes the part after the last dot, so "a.tar.PNG" checks "png", and a name with no
    // dot gives an empty suffix, which never matches.
    return imageExtensions().contains(QFileInfo(payload.filePath).suffix().toLower());
}

} // namespace tessarin
