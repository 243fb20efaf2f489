#include "app/CommandLine.h"

#include "app/ShareCommand.h"
#include "support/Version.h"

namespace tessarin {

namespace {

using Action = CommandLine::Action;

// One option of `tessarin`. A new option is one more row here and, when it carries a value,
// one more field in CommandLine.
struct Option {
    QLatin1StringView name; // long name, used as --name or --name=value
    char shortName;         // used as -x; 0 for none
    const char* valueName;  // nullptr for a flag
    const char* help;       // nullptr keeps it out of --help
    void (*apply)(CommandLine&, const QString& value);
};

const Option options[] = {
    {QLatin1StringView("help"), 'h', nullptr, "显示此帮助并退出",
     [](CommandLine& line, const QString&) {
         if (line.action == Action::run) line.action = Action::showHelp;
     }},
    {QLatin1StringView("version"), 'v', nullptr, "显示版本并退出",
     [](CommandLine& line, const QString&) {
         if (line.action == Action::run) line.action = Action::showVersion;
     }},
    // For tests: the address of the transfer URL instead of the best LAN address.
    {QLatin1StringView("transfer-address"), 0, "address", nullptr,
     [](CommandLine& line, const QString& value) { line.transferAddress = value; }},
    // For benchmarks: the clipboard polled twice a second, as before it told of its changes.
    {QLatin1StringView("poll-clipboard"), 0, nullptr, nullptr,
     [](CommandLine& line, const QString&) { line.pollsClipboard = true; }},
};

// Options QGuiApplication and QApplication take from the command line themselves, with one
// dash or two. A session manager restarts the program with -session, so these must pass.
struct QtOption {
    QLatin1StringView name;
    bool takesValue;
};

const QtOption qtOptions[] = {
    {QLatin1StringView("platform"), true},
    {QLatin1StringView("platformpluginpath"), true},
    {QLatin1StringView("platformtheme"), true},
    {QLatin1StringView("plugin"), true},
    {QLatin1StringView("display"), true},
    {QLatin1StringView("session"), true},
    {QLatin1StringView("name"), true},
    {QLatin1StringView("title"), true},
    {QLatin1StringView("visual"), true},
    {QLatin1StringView("geometry"), true},
    {QLatin1StringView("qwindowgeometry"), true},
    {QLatin1StringView("qwindowicon"), true},
    {QLatin1StringView("qwindowtitle"), true},
    {QLatin1StringView("style"), true},
    {QLatin1StringView("stylesheet"), true},
    {QLatin1StringView("reverse"), false},
    {QLatin1StringView("widgetcount"), false},
    {QLatin1StringView("nograb"), false},
    {QLatin1StringView("dograb"), false},
    {QLatin1StringView("sync"), false},
};

const Option* findOption(QStringView name, bool isShort) {
    for (const Option& option : options) {
        if (isShort ? (option.shortName != 0 && name.size() == 1 &&
                       name[0] == QLatin1Char(option.shortName))
                    : name == option.name)
            return &option;
    }
    return nullptr;
}

const QtOption* findQtOption(QStringView name) {
    for (const QtOption& option : qtOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

CommandLine usageError(const QString& message) {
    CommandLine line;
    line.action = Action::usageError;
    line.error = message;
    return line;
}

} // namespace

const QString CommandLine::noDesktopMessage =
    QStringLiteral("Tessarin 需要桌面会话，但没有设置 DISPLAY 或 WAYLAND_DISPLAY；"
                   "没有桌面时可以用 tessarin share 文件… 与手机互传文件。");

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!arg.startsWith(u'-') || arg == u'-' || arg == QLatin1String("--")) {
            const QString extra =
                arg == QLatin1String("--") && i + 1 < arguments.size() ? arguments[i + 1] : arg;
            return usageError(QStringLiteral("多余的参数：%1").arg(extra));
        }
        const bool doubleDash = arg.startsWith(QLatin1String("--"));
        QStringView name = QStringView(arg).mid(doubleDash ? 2 : 1);
        std::optional<QString> inlineValue;
        if (const qsizetype equals = name.indexOf(u'='); equals > 0) {
            inlineValue = name.mid(equals + 1).toString();
            name = name.left(equals);
        }
        const QString written = arg.left((doubleDash ? 2 : 1) + name.size()); // without "=value"

        if (const Option* option = findOption(name, !doubleDash)) {
            QString value;
            if (option->valueName) {
                if (inlineValue) {
                    value = *inlineValue;
                } else if (i + 1 < arguments.size()) {
                    value = arguments[++i];
                } else {
                    return usageError(QStringLiteral("%1 需要一个值。").arg(written));
                }
            } else if (inlineValue) {
                return usageError(QStringLiteral("%1 不带值。").arg(written));
            }
            option->apply(line, value);
            continue;
        }
        if (const QtOption* option = findQtOption(name)) {
            if (option->takesValue && !inlineValue) {
                if (i + 1 >= arguments.size())
                    return usageError(QStringLiteral("%1 需要一个值。").arg(arg));
                ++i;
            }
            if (name == QLatin1String("platform") || name == QLatin1String("display"))
                line.platformGiven = true;
            continue;
        }
        return usageError(QStringLiteral("未知选项：%1").arg(written));
    }
    return line;
}

QString CommandLine::usage() {
    return QStringLiteral("用法：tessarin [选项]\n"
                          "      tessarin share [--minutes N] [--max-mb N] [--address IP] [文件…]");
}

QString CommandLine::help() {
    QString text = usage();
    text +=
        QStringLiteral("\n\n在系统托盘中启动 Tessarin 剪贴板管理器（需要桌面会话）。它已在运行时，"
                       "再次启动会打开它的设置窗口。\n\n选项：\n");
    for (const Option& option : options) {
        if (!option.help) continue;
        QString names = option.shortName
                            ? QStringLiteral("-%1, ").arg(QLatin1Char(option.shortName))
                            : QStringLiteral("    ");
        names += QStringLiteral("--") + option.name;
        if (option.valueName) names += QStringLiteral(" <%1>").arg(QLatin1String(option.valueName));
        text += QStringLiteral("  %1  %2\n").arg(names, -15).arg(QString::fromUtf8(option.help));
    }
    text += u'\n';
    text += shareCommandUsage();
    return text;
}

QString CommandLine::versionLine() {
    return QStringLiteral("Tessarin ") + shortVersion();
}

bool CommandLine::hasDesktopSession(const QProcessEnvironment& environment) const {
    if (platformGiven) return true;
    // A fallback list such as "wayland;xcb": any plugin that draws without a display will do.
    const QStringList platforms =
        environment.value(QStringLiteral("QT_QPA_PLATFORM")).split(u';', Qt::SkipEmptyParts);
    for (const QString& platform : platforms) {
        if (!platform.startsWith(QLatin1String("xcb")) &&
            !platform.startsWith(QLatin1String("wayland")))
            return true;
    }
    return !environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

} // namespace tessarin
