#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tessarin {

// Texts once seen with a concealed marker, so that one coming back without it (GNOME's
// compositor re-announces a vanished owner's text alone) is still known as a secret. Only
// a keyed hash of each is kept, under a key made at random for this process and never
// stored, and only the most recent `capacity` of them.
class ConcealedTexts {
public:
    explicit ConcealedTexts(qsizetype capacity = 64);

    void remember(const QString& text);
    bool contains(const QString& text) const;

private:
    QByteArray digest(const QString& text) const;

    QByteArray key_;
    qsizetype capacity_;
    // Oldest first.
    QList<QByteArray> digests_;
};

} // namespace tessarin
