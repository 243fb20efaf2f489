#include "platform/freedesktop/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace tessarin::DesktopEntries {

namespace {

// Localised names, best first; the user interface is Chinese.
const QStringList& nameKeys() {
    static const QStringList keys{QStringLiteral("Name[zh_CN]"), QStringLiteral("Name[zh_Hans]"),
                                  QStringLiteral("Name[zh]"), QStringLiteral("Name")};
    return keys;
}

// The few keys this needs from the [Desktop Entry] group; nothing else is interpreted.
std::optional<Application> readEntry(const QString& path, const QString& id) {
    const auto group = mainGroup(path);
    if (!group || group->value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    Application entry{id, path, {}, {}, {}, false};
    for (const QString& key : nameKeys()) {
        if (const auto it = group->find(key); it != group->end()) {
            entry.name = *it;
            break;
        }
    }
    if (entry.name.isEmpty()) entry.name = id;
    entry.icon = group->value(QStringLiteral("Icon"));
    entry.startupWMClass = group->value(QStringLiteral("StartupWMClass"));
    entry.listed = group->value(QStringLiteral("Type")) == QLatin1String("Application") &&
                   group->value(QStringLiteral("NoDisplay")) != QLatin1String("true");
    return entry;
}

} // namespace

std::optional<QHash<QString, QString>> mainGroup(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QHash<QString, QString> keys;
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
        keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

QList<Application> applications(const std::optional<QStringList>& folders) {
    QList<Application> all;
    QSet<QString> seen;
    for (const QString& folder :
         folders ? *folders
                 : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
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

std::optional<Application> find(const QList<Application>& all, const QString& windowClass) {
    if (windowClass.isEmpty()) return std::nullopt;
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const Application& e : all)
            if (!e.startupWMClass.isEmpty() && e.startupWMClass.compare(windowClass, cs) == 0)
                return e;
        for (const Application& e : all)
            if (e.id.compare(windowClass, cs) == 0) return e;
    }
    return std::nullopt;
}

std::optional<QString> locate(const QString& windowClass,
                              const std::optional<QStringList>& folders) {
    if (windowClass.isEmpty()) return std::nullopt;
    if (auto found = find(applications(folders), windowClass)) return found->path;
    return std::nullopt;
}

} // namespace tessarin::DesktopEntries
