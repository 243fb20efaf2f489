#pragma once

#include <QByteArray>
#include <QStringList>

namespace tessarin::test {

// The standard output of a program that may read from this one, as another program reads
// the clipboard we serve: our event loop runs until it ends, and one still running after
// 10 s is killed. `exitCode` gets -1 for a program that did not end on its own.
QByteArray readWhileServing(const QString& program, const QStringList& args,
                            int* exitCode = nullptr);

} // namespace tessarin::test
