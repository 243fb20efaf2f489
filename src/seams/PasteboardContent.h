#pragma once

#include "models/ClipContent.h"

#include <QSet>
#include <QString>
#include <optional>

namespace tessarin {

class Pasteboard;

// The allowed types of the pasteboard's items, or nothing for an empty clipboard, no allowed
// readable type, or more than ClipContent::maxTotalBytes in all.
std::optional<ClipContent> readClipContent(Pasteboard& from, const QSet<QString>& allowedTypes);

// Replaces the pasteboard's contents with this content (or only its plain text).
void writeClipContent(Pasteboard& to, const ClipContent& content, bool plainTextOnly);

} // namespace tessarin
