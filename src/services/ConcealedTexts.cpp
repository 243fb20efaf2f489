/*
 * Keeps a bounded, recency-ordered list of HMAC-SHA256 digests of texts under a random per-process
 * key, so a text can be tested for membership without the text itself being held.
 */
#include "services/ConcealedTexts.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace tessarin {

ConcealedTexts::ConcealedTexts(qsizetype capacity) : capacity_(capacity) {
    quint32 key[8];
    QRandomGenerator::system()->fillRange(key);
    key_ = QByteArray(reinterpret_cast<const char*>(key), sizeof key);
}

QByteArray ConcealedTexts::digest(const QString& text) const {
    return QMessageAuthenticationCode::hash(text.toUtf8(), key_, QCryptographicHash::Sha256);
}

void ConcealedTexts::remember(const QString& text) {
    const QByteArray d = digest(text);
    // Removing before appending moves a repeated text to the newest end instead of storing it
    // twice; a capacity of 0 keeps nothing.
    digests_.removeOne(d);
    digests_.append(d);
    while (digests_.size() > capacity_)
        digests_.removeFirst();
}

bool ConcealedTexts::contains(const QString& text) const {
    return digests_.contains(digest(text));
}

} // namespace tessarin
