/*
 * Runs the real program as a child process inside the temporary home the header declares. The
 * constructor prepares the runtime folder, setSetting writes the INI file the program reads, and
 * environment points the XDG variables at the home's folders. start launches the binary with its
 * error output in the log, and waitUntilListening polls for the socket file. stop ends the process
 * and the destructor calls it. openVault and historyTitles read what the program stored, through
 * the keyring key, from the data folder it was given.
 */
#include "support/TessarinProcess.h"

#include "models/ClipRecord.h"
#include "platform/freedesktop/QtKeychainSecretStore.h"
#include "storage/KeychainKey.h"
#include "storage/StoredForms.h"
#include "support/DesktopSupport.h"
#include "support/WindowSearch.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace tessarin::test {

TessarinProcess::TessarinProcess() {
    QDir().mkpath(runtime);
    // The XDG base directory rules ask for a runtime folder only its owner can enter, so the mode
    // is set to 0700 after mkpath has made it with the default mode.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TessarinProcess::~TessarinProcess() {
    stop();
}

void TessarinProcess::setSetting(const QString& key, const QVariant& value) {
    QDir().mkpath(config + QStringLiteral("/Tessarin"));
    // This is the file under the folder environment() passes as XDG_CONFIG_HOME. QSettings writes
    // it when destroyed at the end of this call, so values must be set before start().
    QSettings settings(config + QStringLiteral("/Tessarin/Tessarin.conf"), QSettings::IniFormat);
    settings.setValue(key, value);
}

QProcessEnvironment TessarinProcess::environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // insert replaces any ASAN_OPTIONS inherited from the system environment rather than adding to
    // it.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

bool TessarinProcess::start(const QProcessEnvironment& env) {
    process.setProcessEnvironment(env);
    // Each start truncates the log, so logText() shows only the latest run.
    process.setStandardErrorFile(log);
    process.start(QStringLiteral(TESSARIN_BINARY), {});
    // Gives up after 5 s. False also when the binary could not be run at all.
    return process.waitForStarted(5000);
}

bool TessarinProcess::waitUntilListening() {
    // Only the socket file's existence is checked, not whether the program accepts connections on
    // it.
    return waitUntil([&] { return QFile::exists(runtime + QStringLiteral("/tessarin.socket")); });
}

bool TessarinProcess::stop() {
    // A process that already ended, for whatever reason, counts as stopped.
    if (process.state() == QProcess::NotRunning) return true;
    process.terminate();
    if (process.waitForFinished(8000)) return true;
    // terminate() did not end it within 8 s, so it is killed and false reports that it had to be
    // forced.
    process.kill();
    process.waitForFinished(3000);
    return false;
}

QString TessarinProcess::logText() const {
    return readText(log);
}

std::unique_ptr<Vault> TessarinProcess::openVault() const {
    QtKeychainSecretStore store;
    // A fresh store and key are built on each call from the same data folder the program uses
    // under XDG_DATA_HOME.
    return std::make_unique<Vault>(dataFolder(), KeychainKey::loadOrCreate(store, dataFolder()));
}

QStringList TessarinProcess::historyTitles() const {
    QStringList titles;
    auto vault = openVault();
    // A missing or unreadable index yields an empty list rather than an error.
    for (const auto& r : vault->load<QList<ClipRecord>>(QStringLiteral("history/index.enc"))
                             .value_or(QList<ClipRecord>()))
        titles.append(r.title);
    return titles;
}

int TessarinProcess::visibleWindows() const {
    return int(test::visibleWindows(process.processId()).size());
}

} // namespace tessarin::test
