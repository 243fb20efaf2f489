#pragma once

#include <QProcess>

#include <memory>
#include <vector>

namespace tessarin::test {

// Other programs a test starts, each ended by its own process id when this goes.
class ChildProcesses {
public:
    ChildProcesses() = default;
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Starts one with its error output passed through; a start that fails fails the test.
    QProcess& start(const QString& program, const QStringList& args,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    // Asks it to end, and kills it when it has not after 3 s.
    static void end(QProcess& process);

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

} // namespace tessarin::test
