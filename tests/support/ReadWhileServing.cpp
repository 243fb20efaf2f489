/*
 * Polls the child's state through waitUntil, which keeps this process's events running so the
 * child can read from us; a child still running is killed and reaped before its output is taken.
 */
#include "support/ReadWhileServing.h"

#include "support/DesktopSupport.h"

#include <QProcess>

namespace tessarin::test {

QByteArray readWhileServing(const QString& program, const QStringList& args, int* exitCode) {
    QProcess process;
    process.start(program, args);
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

} // namespace tessarin::test
