/*
 * Table-driven tests of CommandLine::parse. Each row feeds an argument list and checks one of the
 * following: the chosen action, the usage message, the transfer address, the request handed to a
 * running instance, whether there is a display to draw on, or which Qt platform plugin gets
 * forced. Rows that need an environment build a QProcessEnvironment from "NAME=value" strings.
 * Every row parses afresh, so no state passes between rows. The verbs test also searches the help
 * text for each verb.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using namespace tessarin;
using Action = CommandLine::Action;

namespace {

// One row of the first table. The third column is read according to the expected action: the exact
// message for usageError, otherwise the transfer address, with an empty string standing for none.
struct Case {
    QStringList arguments;
    Action action;
    QString errorOrAddress; // usageError: the message; otherwise the transfer address, if any
};

} // namespace

// Precedence shows in the rows. An unknown option beats --help ("-h --bogus" fails), while
// --version beats --help regardless of order. Qt's own options such as -platform, -session,
// -style=fusion and --reverse pass through, and their values are swallowed. "--" ends option
// parsing, so "-v" after it is an extra argument. A single-dash long name like "-help" is unknown.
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
        // Labels every failing expectation with the row's joined arguments, so a failure names its
        // row without a case index.
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action, c.action);
        if (c.action == Action::usageError) {
            EXPECT_EQ(line.error, c.errorOrAddress);
        } else {
            // value_or(QString()) turns an absent address into an empty string. Rows written with
            // {} therefore expect no address at all.
            EXPECT_EQ(line.transferAddress.value_or(QString()), c.errorOrAddress);
        }
    }
}

// A session counts when any of these holds: DISPLAY or WAYLAND_DISPLAY has a non-empty value,
// QT_QPA_PLATFORM names offscreen anywhere in its semicolon list, or -platform or -display is
// given. A platform list of only xcb and wayland, with no display set, does not count. Neither
// does "DISPLAY=" with its empty value.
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

// With no verb the request is reopen. At most one distinct verb is accepted, though the same verb
// repeated is fine. The --menu value is case-sensitive, and "--menu=" is rejected with the empty
// value quoted back. Leading Qt options do not disturb verb parsing.
TEST(CommandLine, VerbsForTheRunningInstance) {
    const struct {
        QStringList arguments;
        InstanceRequest request;
        QString error;
    } cases[] = {
        {{}, InstanceRequest::reopen, {}},
        {{"--menu", "main"}, InstanceRequest::mainMenu, {}},
        {{"--menu=history"}, InstanceRequest::historyMenu, {}},
        {{"--menu", "snippets"}, InstanceRequest::snippetsMenu, {}},
        {{"--settings"}, InstanceRequest::settings, {}},
        {{"--snippets"}, InstanceRequest::snippetEditor, {}},
        {{"--transfer"}, InstanceRequest::transfer, {}},
        {{"--transfer", "--transfer"}, InstanceRequest::transfer, {}},
        {{"--quit"}, InstanceRequest::quit, {}},
        {{"-platform", "xcb", "--menu", "history"}, InstanceRequest::historyMenu, {}},
        {{"--menu", "History"}, {}, "--menu 只接受 main、history 或 snippets，不接受“History”。"},
        {{"--menu="}, {}, "--menu 只接受 main、history 或 snippets，不接受“”。"},
        {{"--menu"}, {}, "--menu 需要一个值。"},
        {{"--settings", "--menu", "main"},
         {},
         "一次只能给出 --menu、--settings、--snippets、--transfer、--quit 中的一个。"},
        {{"--settings=1"}, {}, "--settings 不带值。"},
        {{"--menu", "history", "main"}, {}, "多余的参数：main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        // An empty error column marks a valid row. Error rows leave the request column
        // default-constructed and never compare it.
        if (c.error.isEmpty()) {
            EXPECT_EQ(line.action, Action::run);
            EXPECT_EQ(line.request, c.request);
        } else {
            EXPECT_EQ(line.action, Action::usageError);
            EXPECT_EQ(line.error, c.error);
        }
    }
    // Each verb is listed with what it does and what happens when nothing runs yet.
    const QString help = CommandLine::help();
    // Each snippet must appear verbatim in CommandLine::help(). The streamed `shown` names
    // whichever one is missing.
    for (const char* shown : {"--menu <main|history|snippets>", "--settings", "--snippets",
                              "--transfer", "--quit", "先启动它再执行"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(shown))) << shown;
}

// Qt 6.4 takes its Wayland plugin whenever one is installed; under XWayland the program stays on
// X11, unless the user chose a plugin.
TEST(CommandLine, StaysOnX11WhereAnXDisplayIsThere) {
    // An empty platform means no override, so Qt picks. xcb is forced when an X display exists
    // (DISPLAY non-empty, or -display given) and the user chose no plugin. A choice is either a
    // non-empty QT_QPA_PLATFORM or -platform. An empty QT_QPA_PLATFORM does not count as a choice.
    const struct {
        QStringList arguments;
        QStringList environment;
        QString platform;
    } cases[] = {
        {{}, {"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"}, "xcb"},
        {{}, {"DISPLAY=:0"}, "xcb"},
        {{}, {"WAYLAND_DISPLAY=wayland-0"}, {}}, // no XWayland: Qt's choice
        {{}, {"DISPLAY=", "WAYLAND_DISPLAY=wayland-0"}, {}},
        {{}, {}, {}},
        {{}, {"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=wayland"}, {}},
        {{}, {"DISPLAY=:0", "QT_QPA_PLATFORM=offscreen"}, {}},
        {{}, {"DISPLAY=:0", "QT_QPA_PLATFORM="}, "xcb"},
        {{"-platform", "wayland"}, {"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"}, {}},
        {{"-display", ":1"}, {"WAYLAND_DISPLAY=wayland-0"}, "xcb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.arguments + c.environment).join(u' ').toStdString());
        QProcessEnvironment environment;
        for (const QString& variable : c.environment)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        EXPECT_EQ(CommandLine::parse(c.arguments).qtPlatform(environment), c.platform);
    }
}
