#include "app/CommandLine.h"

#include "app/ShareCommand.h"
#include "support/Version.h"

#include <algorithm>

namespace tessarin {

namespace {

using Action = CommandLine::Action;

// A verb for the running instance; only one per start.
void request(CommandLine& line, InstanceRequest request) {
    if (line.request != InstanceRequest::reopen && line.request != request)
        line.error = QStringLiteral(
            "一次只能给出 --menu、--settings、--snippets、--transfer、--quit 中的一个。");
    line.request = request;
}

// One option of `tessarin`. A new option is one more row here and, when it carries a value,
// one more field in CommandLine. `apply` sets `error` for a value it refuses.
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
    // Verbs: what the hot keys and the main-menu items do, for desktops where only a command
    // can be bound to a key.
    {QLatin1StringView("menu"), 0, "main|history|snippets",
     "在鼠标指针处打开菜单：主菜单、仅历史记录或仅片段",
     [](CommandLine& line, const QString& value) {
         if (value == QLatin1String("main")) {
             request(line, InstanceRequest::mainMenu);
         } else if (value == QLatin1String("history")) {
             request(line, InstanceRequest::historyMenu);
         } else if (value == QLatin1String("snippets")) {
             request(line, InstanceRequest::snippetsMenu);
         } else {
             line.error =
                 QStringLiteral("--menu 只接受 main、history 或 snippets，不接受“%1”。").arg(value);
         }
     }},
    {QLatin1StringView("settings"), 0, nullptr, "打开设置窗口",
     [](CommandLine& line, const QString&) { request(line, InstanceRequest::settings); }},
    {QLatin1StringView("snippets"), 0, nullptr, "打开“编辑片段”窗口",
     [](CommandLine& line, const QString&) { request(line, InstanceRequest::snippetEditor); }},
    {QLatin1StringView("transfer"), 0, nullptr, "打开“跨设备传输”窗口",
     [](CommandLine& line, const QString&) { request(line, InstanceRequest::transfer); }},
    {QLatin1StringView("quit"), 0, nullptr, "结束正在运行的 Tessarin，与托盘菜单中的“退出”相同",
     [](CommandLine& line, const QString&) { request(line, InstanceRequest::quit); }},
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
            if (!line.error.isEmpty()) return usageError(line.error);
            continue;
        }
        if (const QtOption* option = findQtOption(name)) {
            if (option->takesValue && !inlineValue) {
                if (i + 1 >= arguments.size())
                    return usageError(QStringLiteral("%1 需要一个值。").arg(arg));
                ++i;
            }
            if (name == QLatin1String("platform")) line.platformGiven = true;
            if (name == QLatin1String("display")) line.displayGiven = true;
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
    QList<std::pair<QString, QString>> rows;
    qsizetype width = 0;
    for (const Option& option : options) {
        if (!option.help) continue;
        QString names = option.shortName
                            ? QStringLiteral("-%1, ").arg(QLatin1Char(option.shortName))
                            : QStringLiteral("    ");
        names += QStringLiteral("--") + option.name;
        if (option.valueName) names += QStringLiteral(" <%1>").arg(QLatin1String(option.valueName));
        width = std::max(width, names.size());
        rows.append({names, QString::fromUtf8(option.help)});
    }
    for (const auto& [names, help] : rows)
        text += QStringLiteral("  %1  %2\n").arg(names, -int(width)).arg(help);
    text += QStringLiteral("\n--menu、--settings、--snippets 和 --transfer 交给正在运行的 "
                           "Tessarin 执行，与快捷键和托盘菜单中的同名项相同；"
                           "没有运行中的 Tessarin 时，先启动它再执行；--quit 则只报告没有在运行。"
                           "在 Wayland 桌面（GNOME、sway 等）上，"
                           "可以把这些命令绑定为系统快捷键，例如 tessarin --menu history。\n\n");
    text += shareCommandUsage();
    return text;
}

QString CommandLine::versionLine() {
    return QStringLiteral("Tessarin ") + shortVersion();
}

bool CommandLine::hasDesktopSession(const QProcessEnvironment& environment) const {
    if (platformGiven || displayGiven) return true;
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

QString CommandLine::qtPlatform(const QProcessEnvironment& environment) const {
    // Qt 6.4 picks its Wayland plugin wherever one is installed; under XWayland the X11 one
    // keeps the hot keys, the focus and the paste keystroke working.
    if (platformGiven || !environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()) return {};
    if (!displayGiven && environment.value(QStringLiteral("DISPLAY")).isEmpty()) return {};
    return QStringLiteral("xcb");
}

} // namespace tessarin
