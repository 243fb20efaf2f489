#pragma once

#include <QString>

namespace tessarin::PasteboardType {

// Pasteboard type identifiers; stored files and the seams speak these, never MIME names.
inline const QString plainText = QStringLiteral("public.utf8-plain-text");
inline const QString rtf = QStringLiteral("public.rtf");
inline const QString rtfd = QStringLiteral("com.apple.flat-rtfd");
inline const QString html = QStringLiteral("public.html");
inline const QString png = QStringLiteral("public.png");
inline const QString tiff = QStringLiteral("public.tiff");
inline const QString fileURL = QStringLiteral("public.file-url");
inline const QString url = QStringLiteral("public.url");
inline const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
// The concealed marker of KDE/KeePassXC; its value is "secret".
inline const QString kdePasswordManagerHint = QStringLiteral("x-kde-passwordManagerHint");

} // namespace tessarin::PasteboardType
