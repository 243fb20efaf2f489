#pragma once

// Helpers for tests that drive the real X11 desktop: waiting, keys pressed with xdotool,
// another client's key grab, and a text window in another process to paste into.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <xcb/xcb.h>

namespace tessarin::test {

// Generous default: a loaded machine starts an instrumented Qt program slowly.
template <class F> bool waitUntil(F done, int limitMs = 20000) {
    return QTest::qWaitFor(done, limitMs);
}

// Standard output of a program that runs to its end (at most 5 s).
QString runProgram(const QString& program, const QStringList& args, int* exitCode = nullptr);

QString readText(const QString& path);

// Keys as `xdotool key` names them, e.g. "ctrl+super+v".
bool pressKeys(const QString& keys);
// Text typed key by key into the focused window.
bool typeText(const QString& text);

// A client of the X server of its own, as another application would be.
class OtherClient {
public:
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    // Grabs one exact modifier state of the key; true when the server agreed.
    bool grab(xcb_keysym_t keysym, quint16 modifiers);
    void flush();
    // Becomes the owner of the CLIPBOARD selection and never answers anyone who asks.
    void ownClipboardWithoutAnswering();

    // A plain top-level window that tells neither its process (no _NET_WM_PID) nor
    // anything else, as some X11 programs make them. Mapped at once.
    xcb_window_t createWindow(const QByteArray& windowClass);
    // Key presses this client's windows received since the last call, by window.
    QList<xcb_window_t> takeKeyPresses();

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_window_t clipboardOwner_ = 0;
    QList<xcb_window_t> keyPresses_;
};

// Another program with one text field titled "paste target": this test binary again
// (TestMain runs the window instead of the tests). Its text is read through a file.
class TextWindow {
public:
    explicit TextWindow(const QString& out);
    ~TextWindow();
    bool waitForStarted(int ms = 5000) { return process_.waitForStarted(ms); }
    qint64 pid() const { return process_.processId(); }
    QString text() const { return readText(out_); }
    // Activates the window through the window manager and waits until it is active.
    void focus();

private:
    QString out_;
    QProcess process_;
};

// The child side of TextWindow; TestMain calls it when its environment asks for the window.
int runTextWindow(const QString& out);
inline constexpr char textWindowOutVariable[] = "TESSARIN_TEXT_WINDOW_OUT";

} // namespace tessarin::test
