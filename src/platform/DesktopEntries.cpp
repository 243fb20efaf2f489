#include "platform/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace tessarin::DesktopEntries {

namespace {

struct Entry {
    QString id; // file id without ".desktop"
    QString path;
    QString startupWMClass;
};

// The two keys this needs from the [Desktop Entry] group; nothing else is interpreted.
std::optional<Entry> readEntry(const QString& path, const QString& id) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    Entry entry{id, path, {}};
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
    }
    return entry;
}

QList<Entry> entries(const QStringList& folders) {
    QList<Entry> all;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        const QDir root(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = root.relativeFilePath(path);
            id.chop(int(qstrlen(".desktop")));
            id.replace(u'/', u'-');
            if (seen.contains(id)) continue;
            seen.insert(id);
            if (auto entry = readEntry(path, id)) all.append(*entry);
        }
    }
    return all;
}

} // namespace

std::optional<QString> locate(const QString& windowClass,
                              const std::optional<QStringList>& folders) {
    if (windowClass.isEmpty()) return std::nullopt;
    const QList<Entry> all =
        entries(folders ? *folders
                        : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const Entry& e : all)
            if (!e.startupWMClass.isEmpty() && e.startupWMClass.compare(windowClass, cs) == 0)
                return e.path;
        for (const Entry& e : all)
            if (e.id.compare(windowClass, cs) == 0) return e.path;
    }
    return std::nullopt;
}

} // namespace tessarin::DesktopEntries
