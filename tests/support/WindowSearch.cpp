/*
 * Both searches run xdotool search --onlyvisible with a single filter and split its output into
 * window ids, one per line; empty parts are dropped, so no match or a trailing newline adds no
 * entry.
 */
#include "support/WindowSearch.h"

#include "support/DesktopSupport.h"

namespace tessarin::test {

namespace {

QStringList visibleWindowsWhere(const QString& option, const QString& value) {
    return runProgram(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), option, value})
        .split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

QStringList visibleWindows(qint64 pid) {
    return visibleWindowsWhere(QStringLiteral("--pid"), QString::number(pid));
}

QStringList visibleWindowsNamed(const QString& title) {
    return visibleWindowsWhere(QStringLiteral("--name"), title);
}

} // namespace tessarin::test
