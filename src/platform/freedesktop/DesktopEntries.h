#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessarin::DesktopEntries {

// One application as a .desktop file describes it.
struct Application {
    QString id; // desktop file id without ".desktop"
    QString path;
    // The Chinese name where the file has one, else the plain Name.
    QString name;
    // An icon theme name or an absolute path; may be empty.
    QString icon;
    QString startupWMClass;
    // Type=Application and not NoDisplay: what a launcher would list.
    bool listed = false;

    // What this application's windows are known by here: its StartupWMClass, else its
    // file id.
    QString bundleIdentifier() const { return startupWMClass.isEmpty() ? id : startupWMClass; }
};

// The keys and values of a desktop entry file's [Desktop Entry] group, as written (no
// unescaping); nothing when the file cannot be read.
std::optional<QHash<QString, QString>> mainGroup(const QString& path);

// Every readable entry of the folders (default: the XDG application folders), earlier
// folders shadowing later ones as in the XDG menu; hidden (deleted) entries do not count.
// In no particular order.
QList<Application> applications(const std::optional<QStringList>& folders = std::nullopt);

// The entry that describes the application with this window class: its StartupWMClass
// equals the class, or else its file id does, exactly first and then ignoring case.
std::optional<Application> find(const QList<Application>& all, const QString& windowClass);

// The path of find() over applications(folders).
std::optional<QString> locate(const QString& windowClass,
                              const std::optional<QStringList>& folders = std::nullopt);

} // namespace tessarin::DesktopEntries
