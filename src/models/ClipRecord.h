#pragma once

#include "models/ClipKind.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace tessarin {

// One history entry: what the menu lists without decrypting the content it stands for.
struct ClipRecord {
    QUuid id;
    ClipKind kind = ClipKind::text;
    QString title;
    QString fingerprint;
    bool hasPlainText = false;
    QDateTime lastUsed;

    friend bool operator==(const ClipRecord&, const ClipRecord&) = default;
};

} // namespace tessarin
