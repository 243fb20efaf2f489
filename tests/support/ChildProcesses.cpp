/*
 * Starts other programs for a test and keeps them, ending each one still running when the holder
 * goes: a terminate first, then a kill if that is not heeded within 3 s.
 */
#include "support/ChildProcesses.h"

#include <gtest/gtest.h>

namespace tessarin::test {

ChildProcesses::~ChildProcesses() {
    for (auto& process : processes_)
        end(*process);
}

QProcess& ChildProcesses::start(const QString& program, const QStringList& args,
                                const QProcessEnvironment& env) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    // Only error output is passed through to the test's own; standard output stays in the pipe for
    // the caller to read.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, args);
    EXPECT_TRUE(process->waitForStarted(5000)) << program.toStdString();
    processes_.push_back(std::move(process));
    return *processes_.back();
}

void ChildProcesses::end(QProcess& process) {
    // A process already ended is skipped, so ending one by hand and again in the destructor is
    // harmless.
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace tessarin::test
