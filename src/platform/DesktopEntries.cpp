/*
 * Finds the .desktop file for a window class by scanning application folders and reading a few
 * keys from each file. applications walks each folder recursively and turns each file's relative
 * path into a desktop file id. It keeps only the first file seen for each id, so earlier folders
 * shadow later ones, and passes each new file to readEntry, which builds an Application from its
 * [Desktop Entry] group. find searches that list by StartupWMClass and then by id, first matching
 * case exactly and then ignoring it. locate chains the two and returns just the path.
 */
#include "platform/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace tessarin::DesktopEntries {

namespace {

// Localised names, best first; the user interface is Chinese.
const QStringList& nameKeys() {
    // The index is the rank: a lower index is preferred, so "Name" only wins when no Chinese
    // variant is present.
    static const QStringList keys{QStringLiteral("Name[zh_CN]"), QStringLiteral("Name[zh_Hans]"),
                                  QStringLiteral("Name[zh]"), QStringLiteral("Name")};
    return keys;
}

// The few keys this needs from the [Desktop Entry] group; nothing else is interpreted.
std::optional<Application> readEntry(const QString& path, const QString& id) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    Application entry{id, path, {}, {}, {}, false};
    // The rank starts past the last key (4 here), so the first name key found is always taken. A
    // later key replaces it only with a smaller index. Example: Name (rank 3) then Name[zh_CN]
    // (rank 0) gives the zh_CN value. In the reverse order zh_CN is kept, because 3 is not below
    // 0.
    int nameRank = int(nameKeys().size());
    bool isApplication = false, noDisplay = false;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Every group header switches the state, so keys under later groups such as desktop
            // actions cannot override the main name or icon.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        // A result of -1 (no '=') or 0 (empty key) skips the line, which also covers blank lines
        // and comments without '='.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
        else if (key == QLatin1String("NoDisplay"))
            noDisplay = value == QLatin1String("true");
        else if (key == QLatin1String("Type"))
            isApplication = value == QLatin1String("Application");
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (const qsizetype rank = nameKeys().indexOf(key); rank >= 0 && rank < nameRank) {
            entry.name = value;
            nameRank = int(rank);
        }
    }
    // An entry with no name key at all is shown under its id.
    if (entry.name.isEmpty()) entry.name = id;
    // Entries of other types, or with NoDisplay, are still returned (find can match them) but are
    // marked as not listed.
    entry.listed = isApplication && !noDisplay;
    return entry;
}

} // namespace

// Example id: folder /usr/share/applications, file kde/org.foo.desktop gives relative path
// "kde/org.foo.desktop", which becomes "kde/org.foo" after the chop and "kde-org.foo" after the
// replace.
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
            // The chop takes off qstrlen(".desktop") = 8 characters; the iterator's name filter
            // guarantees that suffix.
            id.chop(int(qstrlen(".desktop")));
            id.replace(u'/', u'-');
            // The id is claimed before the file is read, so a Hidden or unreadable file still
            // shadows files with the same id in later folders. That is how a user's deleted entry
            // hides the system one.
            if (seen.contains(id)) continue;
            seen.insert(id);
            if (auto entry = readEntry(path, id)) all.append(*entry);
        }
    }
    return all;
}

std::optional<Application> find(const QList<Application>& all, const QString& windowClass) {
    if (windowClass.isEmpty()) return std::nullopt;
    // Both loops run once per case mode, so an exact id match beats a case-insensitive
    // StartupWMClass match. Example: class "Firefox" with id "firefox" and StartupWMClass
    // "firefox" fails both exact loops, then matches by StartupWMClass ignoring case.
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
    // An empty class returns before any folder is scanned. Otherwise every call rescans the
    // folders from disk.
    if (windowClass.isEmpty()) return std::nullopt;
    if (auto found = find(applications(folders), windowClass)) return found->path;
    return std::nullopt;
}

} // namespace tessarin::DesktopEntries
