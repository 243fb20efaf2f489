#include "app/CommandLine.h"

#include <gtest/gtest.h>

using namespace tessarin;
using Action = CommandLine::Action;

namespace {

struct Case {
    QStringList arguments;
    Action action;
    QString errorOrAddress; // usageError: the message; otherwise the transfer address, if any
};

} // namespace

TEST(CommandLine, ParsesOptionsAndLetsQtOptionsThrough) {
    const Case cases[] = {
        {{}, Action::run, {}},
        {{"--help"}, Action::showHelp, {}},
        {{"-h", "--bogus"}, Action::usageError, "未知选项：--bogus"},
        {{"-v"}, Action::showVersion, {}},
        {{"--version", "--help"}, Action::showVersion, {}},
        {{"--transfer-address", "127.0.0.1"}, Action::run, "127.0.0.1"},
        {{"--transfer-address=::1"}, Action::run, "::1"},
        // The value of a Qt option is not read as one of ours, nor ours as an argument.
        {{"-session", "--transfer-address", "--transfer-address", "10.0.0.2"},
         Action::run,
         "10.0.0.2"},
        {{"-platform", "offscreen", "--reverse", "-style=fusion"}, Action::run, {}},
        {{"--transfer-address"}, Action::usageError, "--transfer-address 需要一个值。"},
        {{"-session"}, Action::usageError, "-session 需要一个值。"},
        {{"--version=2"}, Action::usageError, "--version 不带值。"},
        {{"--bogus=1"}, Action::usageError, "未知选项：--bogus"},
        {{"-x"}, Action::usageError, "未知选项：-x"},
        {{"-help"}, Action::usageError, "未知选项：-help"},
        {{"notes.txt"}, Action::usageError, "多余的参数：notes.txt"},
        {{"--", "-v"}, Action::usageError, "多余的参数：-v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action, c.action);
        if (c.action == Action::usageError) {
            EXPECT_EQ(line.error, c.errorOrAddress);
        } else {
            EXPECT_EQ(line.transferAddress.value_or(QString()), c.errorOrAddress);
        }
    }
}

TEST(CommandLine, KnowsWhenThereIsNothingToDrawOn) {
    const struct {
        QStringList arguments;
        QStringList environment;
        bool hasSession;
    } cases[] = {
        {{}, {}, false},
        {{}, {"DISPLAY="}, false},
        {{}, {"DISPLAY=:0"}, true},
        {{}, {"WAYLAND_DISPLAY=wayland-0"}, true},
        {{}, {"QT_QPA_PLATFORM=xcb"}, false},
        {{}, {"QT_QPA_PLATFORM=wayland;xcb"}, false},
        {{}, {"QT_QPA_PLATFORM=offscreen"}, true},
        {{}, {"QT_QPA_PLATFORM=wayland;offscreen"}, true},
        {{"-platform", "vnc"}, {}, true},
        {{"-display", ":1"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.arguments + c.environment).join(u' ').toStdString());
        QProcessEnvironment environment;
        for (const QString& variable : c.environment)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        EXPECT_EQ(CommandLine::parse(c.arguments).hasDesktopSession(environment), c.hasSession);
    }
}
