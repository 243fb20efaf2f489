#include "support/DesktopSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace tessarin::test {

QString runProgram(const QString& program, const QStringList& args, int* exitCode) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool pressKeys(const QString& keys) {
    // A paste's key-ups reach the X server after its hold time; a hot key sent before they
    // land carries a stray Ctrl and matches no grab.
    QTest::qWait(200);
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

OtherClient::OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

OtherClient::~OtherClient() {
    xcb_disconnect(connection_);
}

bool OtherClient::grab(xcb_keysym_t keysym, quint16 modifiers) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers, code,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return error == nullptr;
}

void OtherClient::flush() {
    xcb_flush(connection_);
}

TextWindow::TextWindow(const QString& out) : out_(out) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(textWindowOutVariable), out);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(QCoreApplication::applicationFilePath(), {});
}

TextWindow::~TextWindow() {
    process_.kill();
    process_.waitForFinished(3000);
}

void TextWindow::focus() {
    const QString window = runProgram(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--sync"),
                                       QStringLiteral("--pid"), QString::number(pid()),
                                       QStringLiteral("--name"), QStringLiteral("paste target")})
                               .split(u'\n', Qt::SkipEmptyParts)
                               .value(0);
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
}

int runTextWindow(const QString& out) {
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("paste target"));
    field.resize(400, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [&](const QString& text) {
        QFile f(out);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
    });
    field.show();
    field.activateWindow();
    // Never outlive a test that forgot it.
    QTimer::singleShot(120000, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

} // namespace tessarin::test
