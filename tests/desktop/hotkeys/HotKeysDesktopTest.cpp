#include "platform/X11HotKeyBackend.h"
#include "services/HotKeyCenter.h"
#include "support/FakePrompts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace tessarin;

template <class F> bool waitUntil(F done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QTest::qWait(10);
    }
    return true;
}

bool press(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

// A client of the X server of its own, as another application would be.
class OtherClient {
public:
    OtherClient() : connection(xcb_connect(nullptr, nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection); }
    // Grabs one exact modifier state of the key; true when the server agreed.
    bool grab(xcb_keysym_t keysym, quint16 modifiers) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 0, root, modifiers, code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    xcb_connection_t* connection;
    xcb_window_t root = 0;
};

constexpr quint16 super = XCB_MOD_MASK_4;
constexpr quint16 shift = XCB_MOD_MASK_SHIFT;
constexpr quint16 control = XCB_MOD_MASK_CONTROL;

TEST(HotKeysDesktop, ACombinationHeldByAnotherProgramIsReportedAndTheOthersFire) {
    // Another program holds Super+Shift+V before we start.
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    QProcess holder;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARIN_GRAB_READY"), ready);
    holder.setProcessEnvironment(env);
    holder.setProcessChannelMode(QProcess::ForwardedChannels);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=ChildProcess.DISABLED_HoldSuperShiftV"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); }, 10000));

    auto center = std::make_unique<HotKeyCenter>(std::make_unique<X11HotKeyBackend>());
    test::FakePrompts prompts;
    QList<int> opened;
    const auto status = HotKeys::registerFixed(
        *center, [&](int row) { opened.append(row); }, prompts);
    ASSERT_EQ(status.size(), 3);
    EXPECT_FALSE(status[0].registered);
    EXPECT_TRUE(status[1].registered);
    EXPECT_TRUE(status[2].registered);
    ASSERT_EQ(prompts.count(QStringLiteral("alert")), 1);
    EXPECT_EQ(prompts.asked[0].texts,
              (QStringList{QStringLiteral("部分快捷键注册失败"),
                           QStringLiteral("Super+Shift+V（主菜单） 已被其他应用占用。请退出 Clipy "
                                          "等应用后重新打开 Tessarin。")}));

    // The variants of the refused combination that did succeed were given back: another
    // program can take Super+Shift+V with Caps Lock on.
    {
        OtherClient other;
        EXPECT_TRUE(other.grab(XK_v, super | shift | XCB_MOD_MASK_LOCK));
    }

    ASSERT_TRUE(press(QStringLiteral("ctrl+super+v")));
    EXPECT_TRUE(waitUntil([&] { return opened == QList<int>{1}; })) << opened.size();
    ASSERT_TRUE(press(QStringLiteral("super+shift+b")));
    EXPECT_TRUE(waitUntil([&] { return opened == (QList<int>{1, 2}); }));
    // The held combination goes to its holder, not to us.
    ASSERT_TRUE(press(QStringLiteral("super+shift+v")));
    QTest::qWait(200);
    EXPECT_EQ(opened, (QList<int>{1, 2}));

    // Num Lock on changes the key state; the grab still matches.
    ASSERT_TRUE(press(QStringLiteral("Num_Lock")));
    ASSERT_TRUE(press(QStringLiteral("super+shift+b")));
    EXPECT_TRUE(waitUntil([&] { return opened == (QList<int>{1, 2, 2}); }));
    ASSERT_TRUE(press(QStringLiteral("Num_Lock")));

    holder.kill();
    holder.waitForFinished(3000);

    // Discarding the center gives its combinations back to the desktop.
    {
        OtherClient other;
        EXPECT_FALSE(other.grab(XK_v, control | super));
    }
    center.reset();
    OtherClient other;
    EXPECT_TRUE(other.grab(XK_v, control | super));
    EXPECT_TRUE(other.grab(XK_b, super | shift));
}

// Run only as the child process above: holds Super+Shift+V until it is ended.
TEST(ChildProcess, DISABLED_HoldSuperShiftV) {
    OtherClient self;
    ASSERT_TRUE(self.grab(XK_v, super | shift));
    xcb_flush(self.connection);
    QFile ready(qEnvironmentVariable("TESSARIN_GRAB_READY"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    QTest::qWait(60000);
}

} // namespace
