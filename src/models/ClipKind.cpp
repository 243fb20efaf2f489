/*
 * Converts a clip kind to the string it is stored under and back; parsing tries all four kinds in
 * turn, so an unknown string gives nothing instead of a default.
 */
#include "models/ClipKind.h"

namespace tessarin {

QString rawValue(ClipKind kind) {
    switch (kind) {
    case ClipKind::text:
        return QStringLiteral("text");
    case ClipKind::richText:
        return QStringLiteral("richText");
    case ClipKind::image:
        return QStringLiteral("image");
    case ClipKind::file:
        return QStringLiteral("file");
    }
    // Reached only for a value outside the four named kinds.
    return {};
}

std::optional<ClipKind> clipKindFromRawValue(const QString& raw) {
    for (ClipKind kind : {ClipKind::text, ClipKind::richText, ClipKind::image, ClipKind::file}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

} // namespace tessarin
