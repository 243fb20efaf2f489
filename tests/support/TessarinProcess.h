#pragma once

#include "storage/Vault.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

namespace tessarin::test {

// The real program as a child process, with settings, data and runtime folders of its own
// in a temporary home and its error output in a log file there. Ended when this goes.
class TessarinProcess {
public:
    TessarinProcess();
    ~TessarinProcess();
    TessarinProcess(const TessarinProcess&) = delete;
    TessarinProcess& operator=(const TessarinProcess&) = delete;

    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    const QString data = home.filePath(QStringLiteral("data"));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    const QString log = home.filePath(QStringLiteral("tessarin.log"));
    QProcess process;

    // One value of the settings the program reads when it starts.
    void setSetting(const QString& key, const QVariant& value);
    // The environment it runs in: this system's with the folders above, and no leak report
    // at its end.
    QProcessEnvironment environment() const;
    // Starts it; true once it runs.
    bool start(const QProcessEnvironment& env);
    bool start() { return start(environment()); }
    // Waits until a later start of the program reaches this one.
    bool waitUntilListening();
    // Asks it to end; true when it did within 8 s, else it is killed.
    bool stop();
    QString logText() const;

    QString dataFolder() const { return data + QStringLiteral("/Tessarin"); }
    // The vault as the program keeps it, opened with the key from the keyring.
    std::unique_ptr<Vault> openVault() const;
    // The titles of the recorded history, newest first.
    QStringList historyTitles() const;
    // How many windows of the program are visible: a popped-up menu adds one.
    int visibleWindows() const;
};

} // namespace tessarin::test
