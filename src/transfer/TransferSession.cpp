/*
 * Holds one transfer session's state for the server and the window: a token made and compared in
 * constant time, an expiry from the injected clock, a bounded conversation, a bounded table of
 * devices, files in progress and a revision counter. Changes to messages, peers or the ending go
 * through lock_, bump revisionStorage_ where pollers should see them, and then call the observer
 * outside the lock through changed(). Received files get a name from sanitizedFileName and a free
 * path from destinationURL, whose per-name counters sit under their own namesLock_ so file-system
 * probes never hold lock_. The constructor prepares the received folder before any of this is
 * used.
 */
#include "transfer/TransferSession.h"

#include "models/TextPreview.h"
#include "support/Graphemes.h"
#include "transfer/JsonText.h"
#include "transfer/ReceivedFile.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tessarin {

namespace {

// Counted in graphemes by sanitizedFileName, so an accented letter or an emoji with modifiers
// counts as one.
constexpr int maxNameCharacters = 120;
// File systems limit a name to 255 bytes; the rest leaves room for a "-N" counter.
constexpr int maxNameBytes = 200;
// An extension longer than this is not worth keeping when a long name has to be cut.
constexpr int maxKeptExtensionBytes = 24;

// Turns an errno value into the system's message in the local encoding, for the exception texts
// below.
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// True for characters dropped from file names outright; characters in sanitizedFileName's replaced
// set become '-' before this is asked.
bool isRemovedCharacter(char32_t c) {
    // Control and invisible format characters (the latter include the bidirectional
    // overrides that make "txt.exe" look like "exe.txt"); joiners stay, as in device names.
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Surrogate ||
           (category == QChar::Other_Format && !isVisibleFormat(c));
}

// The longest prefix of `text` that ends on a character boundary and fits `maxBytes` in UTF-8;
// cut between code points only when a single character is longer than that.
QString truncatedToBytes(const QString& text, int maxBytes) {
    // Names already within the limit come back unchanged, so most calls skip the scans below.
    if (text.toUtf8().size() <= maxBytes) return text;
    qsizetype fits = 0;
    for (qsizetype end : graphemeEnds(text)) {
        if (QStringView(text).left(end).toUtf8().size() > maxBytes) break;
        fits = end;
    }
    // fits stays 0 only when even the first grapheme cluster is over maxBytes, such as a long
    // emoji sequence with maxBytes 4; the code-point loop then keeps whatever leading code points
    // fit, possibly none.
    if (fits > 0) return text.left(fits);
    QString result;
    for (char32_t c : text.toUcs4()) {
        const QString next = result + QString::fromUcs4(&c, 1);
        if (next.toUtf8().size() > maxBytes) break;
        result = next;
    }
    return result;
}

enum class PathState { free, taken, unknown };

PathState pathState(const QString& path) {
    struct stat info;
    // A dangling link takes its name too.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) return PathState::taken;
    // Any failure other than ENOENT, such as EACCES or ENOTDIR, means the name's state cannot be
    // known, and destinationURL then gives up rather than guess.
    return errno == ENOENT ? PathState::free : PathState::unknown;
}

QLocale collationLocale() {
    // Qt's C locale collates by code point and ignores numeric mode.
    QLocale locale;
    if (locale.language() == QLocale::C) return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

// expiresAt_ is fixed from the clock here, so the lifetime counts from construction;
// receivedDirectory_ is set once and never changes, which lets readers use it without the lock.
TransferSession::TransferSession(QString token, std::chrono::seconds lifetime, Clock clock,
                                 std::chrono::milliseconds onlineWindow)
    : token_(std::move(token)), clock_(std::move(clock)), onlineWindow_(onlineWindow),
      expiresAt_(clock_().addSecs(lifetime.count())),
      receivedDirectory_(defaultReceivedDirectory()) {
    if (!QDir().mkpath(receivedDirectory_)) {
        throw std::runtime_error(
            QStringLiteral("无法创建文件夹“%1”").arg(receivedDirectory_).toStdString());
    }
    // chmod runs even when the folder already existed, so a folder left with wider permissions is
    // narrowed to the owner each time a session starts.
    if (::chmod(QFile::encodeName(receivedDirectory_).constData(), 0700) != 0) {
        const int error = errno;
        throw std::runtime_error(QStringLiteral("无法设置文件夹“%1”的权限：%2")
                                     .arg(receivedDirectory_, systemError(error))
                                     .toStdString());
    }
    // Runs only after the folder exists and is protected; a failure above throws before any
    // cleanup.
    ReceivedFile::removeAbandoned(receivedDirectory_);
}

QString TransferSession::makeToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error(QStringLiteral("无法生成安全随机数").toStdString());
    }
    const QByteArray raw(reinterpret_cast<const char*>(bytes), sizeof bytes);
    // Wipes the stack buffer once its bytes have been copied into raw.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool TransferSession::tokenMatches(const QString& candidate, const QString& token) {
    // Hashing first gives two 32-byte digests whatever the input lengths, so CRYPTO_memcmp always
    // compares equal sizes and a candidate of the wrong length takes as long as one of the right
    // length.
    const QByteArray a = QCryptographicHash::hash(candidate.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString TransferSession::defaultReceivedDirectory() {
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to ~/Downloads when Qt reports no download location.
    if (downloads.isEmpty()) downloads = QDir::homePath() + QStringLiteral("/Downloads");
    return downloads + QStringLiteral("/Tessarin");
}

void TransferSession::setChangeObserver(std::function<void()> observer) {
    std::lock_guard guard(lock_);
    observer_ = std::move(observer);
}

void TransferSession::changed() const {
    // The observer is copied under the lock and called after it is released, so an observer that
    // calls back into the session, such as revision() or snapshot(), does not block on the
    // non-recursive std::mutex.
    std::function<void()> observer;
    {
        std::lock_guard guard(lock_);
        observer = observer_;
    }
    if (observer) observer();
}

namespace {

// The JSON-escaped length of a text message, the unit textBytes_ adds up; file messages cost
// nothing here.
qint64 textCost(const TransferMessage& message) {
    return message.payload.isText() ? JsonText::stringLength(message.payload.text) : 0;
}

} // namespace

TransferMessage TransferSession::post(TransferMessage::Payload payload,
                                      TransferMessage::Sender sender) {
    // Name, size and cost are worked out before taking the lock because they read the file system
    // or walk the whole text.
    QString name;
    qint64 size = 0;
    qint64 cost = 0;
    if (payload.isText()) {
        name = TextPreview::singleLine(payload.text, 60);
        size = payload.text.toUtf8().size();
        cost = JsonText::stringLength(payload.text);
    } else {
        const QFileInfo info(payload.filePath);
        name = info.fileName();
        size = info.exists() ? info.size() : 0;
    }
    const QDateTime date = clock_();

    QList<TransferMessage> dropped; // let go outside the lock
    TransferMessage message;
    {
        std::lock_guard guard(lock_);
        message = TransferMessage{QUuid::createUuid(),
                                  nextSeq_++,
                                  std::move(sender),
                                  std::move(payload),
                                  name,
                                  size,
                                  date};
        messageStorage_.append(message);
        textBytes_ += cost;
        // Trimming by count comes first: with maxMessages 300, the 301st post gives over = 1, and
        // message 0 leaves with its text cost taken off textBytes_.
        if (messageStorage_.size() > maxMessages) {
            const qsizetype over = messageStorage_.size() - maxMessages;
            for (qsizetype i = 0; i < over; ++i)
                textBytes_ -= textCost(messageStorage_[i]);
            dropped = messageStorage_.mid(0, over);
            messageStorage_.remove(0, over);
        }
        // The oldest texts make room; the one just posted always stays.
        for (qsizetype i = 0; textBytes_ > maxTextBytes && i < messageStorage_.size() - 1;) {
            // i advances only past files; taking a text out shifts the next message into slot i,
            // so that one is checked without incrementing.
            if (!messageStorage_[i].payload.isText()) {
                ++i;
                continue;
            }
            textBytes_ -= textCost(messageStorage_[i]);
            dropped.append(messageStorage_.takeAt(i));
        }
        // One revision step covers the new message and everything dropped with it.
        ++revisionStorage_;
    }
    changed();
    return message;
}

void TransferSession::end() {
    // ended_ is atomic so isOver() reads it without the lock; it is set before the revision moves,
    // so a poller woken by the new revision already sees the session as over.
    ended_ = true;
    {
        std::lock_guard guard(lock_);
        ++revisionStorage_;
    }
    changed();
}

void TransferSession::removeMessage(const QUuid& id) {
    {
        std::lock_guard guard(lock_);
        // Walks backwards so removeAt does not shift entries still to be checked; every message
        // with the id goes, and textBytes_ drops by each one's cost.
        for (qsizetype i = messageStorage_.size() - 1; i >= 0; --i) {
            if (messageStorage_[i].id != id) continue;
            textBytes_ -= textCost(messageStorage_[i]);
            messageStorage_.removeAt(i);
        }
        ++revisionStorage_;
    }
    changed();
}

bool TransferSession::touchPeer(const QString& id, const QString& name, TransferPeer::Kind kind) {
    const QDateTime now = clock_();
    // Stays true for a device not seen before; for a known one only a new name or a return from
    // offline counts, so regular polls from an online device wake nobody.
    bool isChange = true;
    {
        std::lock_guard guard(lock_);
        auto previous = peerStorage_.find(id);
        // A new device with no room returns false before anything is written or reported.
        if (previous == peerStorage_.end() && !makeRoomForPeer(now)) return false;
        if (previous != peerStorage_.end()) {
            const TransferPeer& old = previous->second;
            isChange = old.name != name || !old.isOnline(now, onlineWindow_);
        }
        // lastSeen is refreshed on every accepted call, also when nothing counts as a change.
        peerStorage_[id] = TransferPeer{id, name, kind, now};
    }
    if (isChange) changed();
    return isChange;
}

quint64 TransferSession::beginIncoming(const QString& peerID, const QString& peerName,
                                       const QString& name, qint64 total) {
    std::lock_guard guard(lock_);
    // Ids start at 1 and only grow, so an id ended earlier is not handed out again in this
    // session.
    const quint64 id = nextIncoming_++;
    incoming_.append(Incoming{id, peerID, peerName, name, 0, total});
    return id;
}

void TransferSession::advanceIncoming(quint64 id, qint64 received) {
    std::lock_guard guard(lock_);
    // An id that has already ended matches nothing and is ignored.
    for (Incoming& file : incoming_)
        if (file.id == id) file.received = received;
}

void TransferSession::endIncoming(quint64 id) {
    std::lock_guard guard(lock_);
    incoming_.removeIf([id](const Incoming& file) { return file.id == id; });
}

QList<TransferSession::Incoming> TransferSession::incoming() const {
    std::lock_guard guard(lock_);
    return incoming_;
}

bool TransferSession::admitsPeer(const QString& id) const {
    std::lock_guard guard(lock_);
    // The same test as touchPeer without changing anything: known, below maxPeers, or a least
    // recently seen device that is offline and could be evicted. touchPeer decides again under its
    // own lock hold, so this answer can go stale in between.
    return peerStorage_.count(id) > 0 || peerStorage_.size() < size_t(maxPeers) ||
           longestGone(clock_()) != peerStorage_.end();
}

std::map<QString, TransferPeer>::const_iterator
TransferSession::longestGone(const QDateTime& now) const {
    // Only the least recently seen peer is examined; if it still counts as online, end() is
    // returned and no one is evicted.
    auto oldest = std::ranges::min_element(peerStorage_, {},
                                           [](const auto& entry) { return entry.second.lastSeen; });
    if (oldest == peerStorage_.end() || oldest->second.isOnline(now, onlineWindow_))
        return peerStorage_.end();
    return oldest;
}

bool TransferSession::makeRoomForPeer(const QDateTime& now) {
    if (peerStorage_.size() < size_t(maxPeers)) return true;
    // Ids anyone with the address can make up must not keep real devices out for the rest
    // of the session: the device gone longest gives up its place.
    const auto gone = longestGone(now);
    if (gone == peerStorage_.end()) return false;
    peerStorage_.erase(gone);
    return true;
}

QString TransferSession::sanitizedFileName(const QString& suggestedName) {
    static const QString replaced = QStringLiteral("/\\:?%*|\"<>");
    QString cleaned;
    cleaned.reserve(suggestedName.size());
    // Works on code points so a character outside the BMP is kept or dropped whole, never split
    // into a lone surrogate; the replaced set is all BMP, so the 0x10000 check only guards the
    // QChar conversion.
    for (char32_t c : suggestedName.toUcs4()) {
        if (c < 0x10000 && replaced.contains(QChar(char16_t(c))))
            cleaned.append(u'-');
        else if (!isRemovedCharacter(c))
            cleaned.append(QString::fromUcs4(&c, 1));
    }

    // Spaces and dots are trimmed together, so that names such as " . " or ". ." end up
    // empty rather than as names that look like nothing.
    auto trimmed = [](QChar c) { return c.isSpace() || c == u'.' || isJoiner(c); };
    qsizetype begin = 0, end = cleaned.size();
    while (begin < end && trimmed(cleaned.at(begin)))
        ++begin;
    while (end > begin && trimmed(cleaned.at(end - 1)))
        --end;
    cleaned = cleaned.mid(begin, end - begin);
    // Collapses runs of dots: " ..report..pdf. " trims to "report..pdf", and the split drops the
    // empty part between the dots, giving "report.pdf".
    cleaned = cleaned.split(u'.', Qt::SkipEmptyParts).join(u'.');

    // The fallback name when nothing usable is left, as for an input made only of dots, spaces or
    // removed characters.
    if (cleaned.isEmpty()) return QStringLiteral("文件");

    // The extension is kept when it is more than the dot alone, at most 25 bytes with its dot, and
    // still leaves room for some base.
    if (graphemeCount(cleaned) > maxNameCharacters) {
        // A long name loses the end of its base, not its extension.
        const qsizetype dot = cleaned.lastIndexOf(u'.');
        const QString extension = dot > 0 ? cleaned.mid(dot) : QString();
        const qsizetype extensionLength = graphemeCount(extension);
        if (extension.size() > 1 && extension.toUtf8().size() <= maxKeptExtensionBytes + 1 &&
            extensionLength < maxNameCharacters) {
            QString base =
                leftGraphemes(cleaned.left(dot), int(maxNameCharacters - extensionLength));
            // Chops dots and spaces the cut left at the end of the base, so a result like "a .pdf"
            // cannot occur.
            while (base.endsWith(u'.') || (!base.isEmpty() && base.back().isSpace()))
                base.chop(1);
            cleaned = base + extension;
        } else {
            cleaned = leftGraphemes(cleaned, maxNameCharacters);
        }
    }

    // The grapheme limit alone does not bound bytes: 120 Chinese characters take 360 bytes in
    // UTF-8. Here mid(dot + 1) leaves out the dot, so a 3-byte "pdf" leaves 196 bytes for the base
    // and the result is at most 200.
    if (cleaned.toUtf8().size() > maxNameBytes) {
        const qsizetype dot = cleaned.lastIndexOf(u'.');
        const QString extension = dot > 0 ? cleaned.mid(dot + 1) : QString();
        const int extensionBytes = int(extension.toUtf8().size());
        if (!extension.isEmpty() && extensionBytes <= maxKeptExtensionBytes) {
            QString base = truncatedToBytes(cleaned.left(dot), maxNameBytes - 1 - extensionBytes);
            while (base.endsWith(u'.'))
                base.chop(1);
            cleaned = base + u'.' + extension;
        } else {
            // A missing or over-long extension is cut along with the rest of the name.
            cleaned = truncatedToBytes(cleaned, maxNameBytes);
            while (cleaned.endsWith(u'.'))
                cleaned.chop(1);
        }
    }
    return cleaned;
}

bool TransferSession::namesExhausted(const QString& suggestedName) const {
    // Sanitizes first so it looks up the same key destinationURL stores under; a name never
    // searched is not exhausted.
    const QString name = sanitizedFileName(suggestedName);
    std::lock_guard guard(namesLock_);
    const auto found = nameCounters_.find(name);
    // The counter passes maxNameCandidates only after destinationURL found all 10,000 candidates
    // taken.
    return found != nameCounters_.end() && found->second > maxNameCandidates;
}

QString TransferSession::destinationURL(const QString& suggestedName) const {
    const QString name = sanitizedFileName(suggestedName);
    const QString candidate = receivedDirectory_ + u'/' + name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // The last dot splits base and extension, so "a.tar.gz" is numbered as "a.tar-2.gz".
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    std::lock_guard guard(namesLock_);
    // Where the last search ended: that name is probably taken by now, and those before it
    // were. A name freed below it since is not looked for again.
    int& counter = nameCounters_[name];
    // A new entry starts at 1, the plain name; 2 and up add "-N" before the extension, such as
    // "photo-2.jpg".
    if (counter < 1) counter = 1;
    for (; counter <= maxNameCandidates; ++counter) {
        QString next = candidate;
        if (counter > 1) {
            next = receivedDirectory_ + u'/' + base + u'-' + QString::number(counter);
            if (!extension.isEmpty()) next += u'.' + extension;
        }
        switch (pathState(next)) {
        case PathState::free:
            // counter stays on the free name, so the next search for this name tries it first and
            // moves on only if it has since been taken.
            return next;
        case PathState::taken:
            continue;
        case PathState::unknown:
            // The folder cannot be searched (gone, not a folder, no access): no name is safe.
            return QString();
        }
    }
    // Leaves counter at maxNameCandidates + 1, which namesExhausted then reports as exhausted.
    return QString();
}

QList<TransferMessage> TransferSession::messages() const {
    std::lock_guard guard(lock_);
    return messageStorage_;
}

TransferSession::Snapshot TransferSession::snapshot() const {
    std::lock_guard guard(lock_);
    // Revision and messages are copied under one lock hold, so a caller never pairs a revision
    // with a list from before or after it.
    return Snapshot{revisionStorage_, messageStorage_};
}

qint64 TransferSession::textBytes() const {
    std::lock_guard guard(lock_);
    return textBytes_;
}

std::optional<TransferMessage> TransferSession::message(const QUuid& id) const {
    std::lock_guard guard(lock_);
    for (const TransferMessage& m : messageStorage_)
        if (m.id == id) return m;
    return std::nullopt;
}

QList<TransferPeer> TransferSession::peers() const {
    QList<TransferPeer> list;
    {
        std::lock_guard guard(lock_);
        list.reserve(qsizetype(peerStorage_.size()));
        for (const auto& entry : peerStorage_)
            list.append(entry.second);
    }
    // Sorting happens on the copy after the lock is released, as collation is slow; stable_sort
    // keeps devices with equal names in the map's id order.
    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&](const TransferPeer& a, const TransferPeer& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return list;
}

QList<TransferPeer> TransferSession::onlinePeers() const {
    // One timestamp taken before the copy decides for every device.
    const QDateTime now = clock_();
    QList<TransferPeer> list = peers();
    list.removeIf([&](const TransferPeer& p) { return !p.isOnline(now, onlineWindow_); });
    return list;
}

qint64 TransferSession::revision() const {
    std::lock_guard guard(lock_);
    return revisionStorage_;
}

} // namespace tessarin
