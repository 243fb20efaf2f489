/*
 * Helpers for the desktop tests that act as the user and as other programs. runProgram and
 * readText fetch output. pressKeys and typeText drive xdotool against the X server. OtherClient is
 * a second X connection of its own that can grab keys, hold the clipboard without ever answering,
 * and open windows whose key presses it collects. TextWindow starts this binary again with an
 * output path in its environment; runTextWindow is the field window that writes each change of its
 * text to that path, and focus finds that window by pid and title and activates it.
 */
#include "support/DesktopSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace tessarin::test {

// Waits at most 5 s. A crash gives -1 through exitCode rather than a stale code. Only standard
// output is returned, decoded as UTF-8.
QString runProgram(const QString& program, const QStringList& args, int* exitCode) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A file that cannot be opened reads as empty, the same as an empty file.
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

// The same settling wait as pressKeys, then 30 ms between typed characters.
bool typeText(const QString& text) {
    QTest::qWait(200);
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("type"), QStringLiteral("--delay"),
                              QStringLiteral("30"), text}) == 0;
}

// A null display name takes DISPLAY from the environment; the root is that of the first screen in
// the setup.
OtherClient::OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

OtherClient::~OtherClient() {
    xcb_disconnect(connection_);
}

// The first keycode found for the keysym is grabbed. The checked request makes the server's answer
// synchronous, so a grab already held by another client shows up here as an error and gives false.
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

namespace {

// Creates the atom if the server does not know it yet; a failed request gives XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

// A 1×1 input-only window, never mapped, takes CLIPBOARD. This connection only reads its events in
// takeKeyPresses, which handles nothing but key presses, so readers' requests go unanswered and
// they must wait out their own timeouts.
void OtherClient::ownClipboardWithoutAnswering() {
    clipboardOwner_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, clipboardOwner_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection_, clipboardOwner_, internAtom(connection_, "CLIPBOARD"),
                            XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

xcb_window_t OtherClient::createWindow(const QByteArray& windowClass) {
    const xcb_window_t window = xcb_generate_id(connection_);
    // The values follow the mask bits in ascending order: the white background pixel, then the
    // key-press event mask.
    const uint32_t values[] = {0xffffff, XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 50, 50, 300, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // Instance and class are both the given name, each ending in NUL: "term" becomes the 10 bytes
    // "term\0term\0".
    const QByteArray wmClass = windowClass + '\0' + windowClass + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.constData());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, uint32_t(windowClass.size()), windowClass.constData());
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    return window;
}

QList<xcb_window_t> OtherClient::takeKeyPresses() {
    // Drains the queue without blocking. Masking with 0x7f clears the sent-event bit, so
    // synthesized presses are counted as well.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
            keyPresses_.append(reinterpret_cast<xcb_key_press_event_t*>(event)->event);
        std::free(event);
    }
    // Returns the windows that got presses since the last call, and empties the list.
    return std::exchange(keyPresses_, {});
}

TextWindow::TextWindow(const QString& out) : out_(out) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(textWindowOutVariable), out);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    // No arguments are given: the environment variable alone carries the output path to the child.
    process_.start(QCoreApplication::applicationFilePath(), {});
}

TextWindow::~TextWindow() {
    process_.kill();
    process_.waitForFinished(3000);
}

void TextWindow::focus() {
    // The --sync flag waits until a window of that pid with that title exists; the first id found
    // is then activated, and --sync again waits for the focus.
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
    // Each change overwrites the file with the whole text, so it always holds the field's current
    // content.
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
