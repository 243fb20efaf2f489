/*
 * Runs the headless `share` sub-command: it parses its own arguments, builds transfer settings
 * from the user's stored defaults plus those arguments, then starts a transfer controller. It
 * prints the URL, a QR code and each new message to the terminal. Standard output carries the URL,
 * the code and the messages, and standard error carries guidance and errors, so a script can read
 * the URL alone. A self-pipe turns SIGINT and SIGTERM into an exit from the event loop. After
 * that, the controller is stopped and a second, short loop lets the pages learn that the session
 * ended.
 */
#include "app/ShareCommand.h"

#include "models/AppSettings.h"
#include "transfer/QRCode.h"
#include "transfer/TransferController.h"
#include "transfer/TransferSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <variant>

namespace tessarin {

namespace {

// Encodes as UTF-8 and flushes at once, so each line reaches a pipe or terminal when printed, not
// when a buffer fills.
void print(std::FILE* to, const QString& line) {
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

const char* const usage =
    "用法：tessarin share [--minutes N] [--max-mb N] [--address IP] [文件…]\n"
    "\n"
    "在局域网上开启一次传输会话，无需桌面。手机扫描二维码或打开网址即可互传文字和文件。\n"
    "  --minutes N    会话时长（1–60 分钟，默认取设置中的值）\n"
    "  --max-mb N     接收文件的大小上限（5–200 MB，默认取设置中的值）\n"
    "  --address IP   网址中使用的地址（默认自动选择局域网地址）\n"
    "  文件…          开始时从这台电脑发送的文件\n"
    "按 Ctrl+C 结束。";

// Text from devices may hold terminal control sequences: show them, never run them.
QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // In a CRLF pair the CR is dropped and the following LF becomes the single return marker.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        // Line and paragraph breaks become a visible return symbol, so one message stays on one
        // terminal line.
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            out += QStringLiteral(" \u23CE ");
        else if (c == u'\t')
            out += u' ';
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += QChar(0xFFFD);
        else
            out += c;
    }
    return out;
}

// SI units with one decimal in the C locale, so the output does not depend on the user's locale.
QString formattedSize(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString messageLine(const TransferMessage& message, const QString& hostName) {
    const QString time = message.date.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    // A sender for which isMac() is true is labelled with the given host name, any other with its
    // peerName.
    const QString from = message.sender.isMac() ? hostName : message.sender.peerName;
    QString what;
    if (message.payload.isText()) {
        what = printable(message.payload.text);
    } else if (message.sender.isMac()) {
        what = QStringLiteral("文件 %1（%2）")
                   .arg(printable(message.name), formattedSize(message.size));
    } else {
        // Only files from other devices have a saved path to report.
        what = QStringLiteral("文件 %1（%2），已保存到 %3")
                   .arg(printable(message.name), formattedSize(message.size),
                        printable(message.payload.filePath));
    }
    return QStringLiteral("%1  %2  %3").arg(time, printable(from), what);
}

// The bounds are inclusive. With lower 1 and upper 60, "60" passes, while "61", "0" and "5x" all
// give nothing.
std::optional<int> boundedInteger(const QString& text, AppSettings::Range range) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < range.lower || value > range.upper) return std::nullopt;
    return value;
}

// Self-pipe: the signal handler writes to end 1 and the event loop reads end 0.
int signalPipe[2] = {-1, -1};

// Only write() is called here, which is async-signal-safe; the byte holds the signal number, but
// the reader only drains it.
void onSignal(int number) {
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// An unset optional keeps the value from the user's settings, or leaves the address to the
// controller.
struct Arguments {
    std::optional<int> minutes;
    std::optional<int> maxMB;
    std::optional<QString> address;
    QStringList files;
};

// The parsed arguments, or the exit code after an error or the help text.
std::variant<Arguments, int> parseArguments(const QStringList& args) {
    Arguments parsed;
    bool optionsEnded = false;
    auto fail = [](const QString& message) {
        print(stderr, message);
        print(stderr, QStringLiteral("运行 tessarin share --help 查看用法。"));
        return 2;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        // After "--", and for any argument without a leading dash or a lone "-", the argument is a
        // file, so files may sit among the options.
        if (optionsEnded || !arg.startsWith(u'-') || arg == u'-') {
            parsed.files.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            print(stdout, shareCommandUsage());
            return 0;
        }
        QString value;
        const qsizetype equals = arg.indexOf(u'=');
        // "--minutes=5" splits into the name "--minutes" and the value "5". An unknown option
        // written with "=" still reaches the unknown-option error, under its name alone.
        if (equals > 0) {
            value = arg.mid(equals + 1);
            arg.truncate(equals);
        } else if (arg == QLatin1String("--minutes") || arg == QLatin1String("--max-mb") ||
                   arg == QLatin1String("--address")) {
            if (i + 1 >= args.size()) return fail(QStringLiteral("%1 需要一个值。").arg(arg));
            // The next argument is taken even when it starts with a dash, so "--address -x" fails
            // as a bad address, not as an unknown option.
            value = args[++i];
        }
        if (arg == QLatin1String("--minutes")) {
            parsed.minutes = boundedInteger(value, AppSettings::transferSessionMinutesRange);
            if (!parsed.minutes) return fail(QStringLiteral("--minutes 需要 1 到 60 之间的整数。"));
        } else if (arg == QLatin1String("--max-mb")) {
            parsed.maxMB = boundedInteger(value, AppSettings::maxTransferMBRange);
            if (!parsed.maxMB) return fail(QStringLiteral("--max-mb 需要 5 到 200 之间的整数。"));
        } else if (arg == QLatin1String("--address")) {
            const QHostAddress address(value);
            // A scoped IPv6 address (with a zone after "%") is refused; an accepted one is stored
            // in QHostAddress's text form.
            if (address.isNull() || !address.scopeId().isEmpty())
                return fail(QStringLiteral("--address 需要一个 IP 地址，例如 192.168.1.5。"));
            parsed.address = address.toString();
        } else {
            return fail(QStringLiteral("未知选项：%1").arg(arg));
        }
    }
    // Files are checked only after every option has parsed, so an option error is reported before
    // a missing file.
    for (const QString& file : parsed.files) {
        const QFileInfo info(file);
        if (!info.exists()) return fail(QStringLiteral("找不到文件：%1").arg(file));
        if (!info.isFile() || !info.isReadable())
            return fail(QStringLiteral("不是可读的文件：%1").arg(file));
    }
    return parsed;
}

} // namespace

QString shareCommandUsage() {
    return QString::fromUtf8(usage);
}

int runShareCommand(int argc, char** argv) {
    // A script that read the URL and closed the pipe must not end the session.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tessarin"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessarin"));

    QStringList args = QCoreApplication::arguments();
    args.remove(0, qMin<qsizetype>(2, args.size())); // program and "share"
    const std::variant<Arguments, int> parsedOrExit = parseArguments(args);
    if (const int* exitCode = std::get_if<int>(&parsedOrExit)) return *exitCode;
    const Arguments& arguments = std::get<Arguments>(parsedOrExit);

    // The user's settings give the defaults; the command's own values are never written back.
    QTemporaryDir scratch;
    // scratch is declared first so that it outlives sessionDefaults; the setters below write only
    // to this temporary file.
    QSettings sessionDefaults(scratch.path() + QStringLiteral("/share.ini"), QSettings::IniFormat);
    {
        const QSettings user;
        // Only these two keys are copied; a key the user never set stays unset in the scratch
        // file.
        for (const char* key : {"transferSessionMinutes", "maxTransferMB"}) {
            if (user.contains(QLatin1String(key)))
                sessionDefaults.setValue(QLatin1String(key), user.value(QLatin1String(key)));
        }
    }
    AppSettings settings(sessionDefaults);
    if (arguments.minutes) settings.setTransferSessionMinutes(*arguments.minutes);
    if (arguments.maxMB) settings.setMaxTransferMB(*arguments.maxMB);

    TransferController::Options options;
    options.forcedAddress = arguments.address;
    options.ignoresEnablesTransfer = true;
    TransferController controller(settings, nullptr, nullptr, options);

    controller.start();
    // start() reports failure through state(). Any kind other than running ends with exit code 1
    // and the state's message.
    if (controller.state().kind() != TransferController::State::Kind::running) {
        print(stderr, controller.state().message());
        // Only the no-LAN-address failure gets the --address hint.
        if (controller.state().message() == TransferController::noLANAddressMessage) {
            print(stderr, QStringLiteral("如果这台电脑可以通过其他地址访问，可以用 --address 指定，"
                                         "例如 tessarin share --address 192.168.1.5。"));
        }
        return 1;
    }

    const QString url = controller.urlString().value_or(QString());
    print(stdout, url);
    // When no code can be made, only the URL is printed.
    if (const std::optional<QStringList> lines = QRCode::halfBlockLines(url)) {
        // Colours are used only on a terminal with NO_COLOR unset: bright white on black keeps the
        // code's contrast on any theme, while pipes get plain text.
        const bool colours = ::isatty(STDOUT_FILENO) && qEnvironmentVariableIsEmpty("NO_COLOR");
        for (const QString& line : *lines)
            print(stdout, colours ? QStringLiteral("\x1b[97;40m%1\x1b[0m").arg(line) : line);
    }
    const QDateTime end = controller.session()->expiresAt().toLocalTime();
    print(
        stderr,
        QStringLiteral("用手机扫描二维码或打开上面的网址。会话到 %1 结束，按 Ctrl+C 可提前结束。"
                       "收到的文件保存在 %2。")
            .arg(end.toString(QStringLiteral("HH:mm")), controller.session()->receivedDirectory()));

    // messages() returns the whole list on every signal, so only messages whose seq is above the
    // highest printed so far are printed.
    qint64 printedSeq = 0;
    QObject::connect(&controller, &TransferController::messagesChanged, &app, [&] {
        for (const TransferMessage& message : controller.messages()) {
            if (message.seq <= printedSeq) continue;
            printedSeq = message.seq;
            print(stdout, messageLine(message, controller.hostName()));
        }
    });
    // Any change away from running ends the first loop with code 0.
    QObject::connect(&controller, &TransferController::stateChanged, &app, [&] {
        if (controller.state().kind() == TransferController::State::Kind::running) return;
        print(stderr, QStringLiteral("会话已结束。"));
        QCoreApplication::exit(0);
    });

    QList<QUrl> files;
    for (const QString& file : arguments.files)
        files.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    // Sharing after the handlers are connected means any message that shareFiles produces is
    // printed by the handler above.
    if (!files.isEmpty()) controller.shareFiles(files);

    // Ctrl+C and SIGTERM end the session cleanly through the event loop.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    // The non-blocking read end lets the slot drain every pending byte without stalling.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        // Draining everything means repeated signals need only one activation.
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // The code of the first loop, which is 0 whether the session ended or a signal arrived.
    const int code = app.exec();
    // The pages hear that the session is over while its server still answers for a moment;
    // another Ctrl+C leaves at once.
    controller.stop();
    // The notifier and handlers are still installed, so this loop ends after the grace period or
    // at the next signal.
    QTimer::singleShot(TransferController::defaultEndedGrace, &app, &QCoreApplication::quit);
    app.exec();
    // The default handlers are restored before the pipe closes, so a late signal no longer writes
    // to a closed descriptor.
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return code;
}

} // namespace tessarin
