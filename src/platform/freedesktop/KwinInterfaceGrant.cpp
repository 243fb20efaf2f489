#include "platform/freedesktop/KwinInterfaceGrant.h"

#include "platform/freedesktop/AutostartEntry.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tessarin::KwinInterfaceGrant {

QString defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) +
           QStringLiteral("/tessarin-build-tree.desktop");
}

std::optional<QString> entryText(const QString& program) {
    const auto exec = AutostartEntry::execValue(program);
    if (!exec) return std::nullopt;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tessarin (%1)\n"
                          "Exec=%2\n"
                          "Icon=tessarin\n"
                          "NoDisplay=true\n"
                          "X-KDE-Wayland-Interfaces=%3\n")
        .arg(QFileInfo(program).absolutePath(), *exec, QLatin1String(interfaces));
}

bool writeUserEntry(const QString& program, const QString& file) {
    const auto text = entryText(program);
    if (!text) return false;
    const QByteArray bytes = text->toUtf8();
    QFile existing(file);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        logLine(QStringLiteral("could not write %1: %2").arg(file, out.errorString()));
        return false;
    }
    return true;
}

} // namespace tessarin::KwinInterfaceGrant
