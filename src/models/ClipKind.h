#pragma once

#include <QString>
#include <optional>

namespace tessarin {

// Stored by its raw value.
enum class ClipKind { text, richText, image, file };

QString rawValue(ClipKind kind);
std::optional<ClipKind> clipKindFromRawValue(const QString& raw);

} // namespace tessarin
