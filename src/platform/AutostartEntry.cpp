/*
 * Turns launching at login on or off by writing or deleting a desktop entry file in the user's
 * autostart folder. The constructor fixes the program path and the file, falling back to the
 * running executable and the default location when either is given empty. Enabling builds a quoted
 * Exec value and writes the whole file through a save file, while disabling removes it. The
 * current state is read back from the file's main group, so an entry edited by hand is honoured.
 */
#include "platform/AutostartEntry.h"

#include "platform/DesktopEntries.h"
#include "support/ErrorText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tessarin {

AutostartEntry::AutostartEntry(QString program, QString file)
    : program_(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program)),
      file_(file.isEmpty() ? defaultFile() : std::move(file)) {}

QString AutostartEntry::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/tessarin.desktop");
}

std::optional<QString> AutostartEntry::execValue(const QString& program) {
    // Only an absolute path is written, since a relative one would be resolved against whatever
    // directory the session starts in; an empty path gives nothing as well.
    if (program.isEmpty() || !QDir::isAbsolutePath(program)) return std::nullopt;
    QString quoted;
    for (const QChar c : program) {
        // A control character cannot be carried on one line of the entry, so such a path is
        // refused rather than escaped.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
        // Inside a quoted argument these four take a backslash...
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    // ...then the value's own escaping doubles every backslash, and `%` is not a field code.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    // For /opt/a$b the loop gives /opt/a\$b, the doubling gives /opt/a\\$b, and the value is that
    // wrapped in double quotes.
    return u'"' + quoted + u'"';
}

bool AutostartEntry::isEnabled() const {
    const auto group = DesktopEntries::mainGroup(file_);
    // A missing or unparsable file means off; otherwise it is on unless Hidden is exactly true or
    // the GNOME enabled key is exactly false, so any other value counts as on.
    return group && group->value(QStringLiteral("Hidden")) != QLatin1String("true") &&
           group->value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

std::optional<QString> AutostartEntry::setEnabled(bool enabled) {
    if (!enabled) {
        QFile file(file_);
        // An absent file already means off, so only a removal that fails is an error.
        if (file.exists() && !file.remove())
            return QStringLiteral("无法删除 %1：%2")
                .arg(file_, ErrorText::describe(file.errorString()));
        return std::nullopt;
    }
    const auto exec = execValue(program_);
    if (!exec) return QStringLiteral("程序路径无法写入启动项：%1").arg(program_);
    const QString folder = QFileInfo(file_).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("无法创建文件夹 %1").arg(folder);
    // The save file writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the previous file untouched.
    QSaveFile file(file_);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("无法写入 %1：%2")
            .arg(file_, ErrorText::describe(file.errorString()));
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Tessarin\n"
                                        "Comment=剪贴板历史与片段\n"
                                        "Exec=%1\n"
                                        "Icon=tessarin\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(*exec);
    file.write(text.toUtf8());
    if (!file.commit())
        return QStringLiteral("无法写入 %1：%2")
            .arg(file_, ErrorText::describe(file.errorString()));
    return std::nullopt;
}

} // namespace tessarin
