#include "app/QuitSignals.h"

#include "ui/DialogPrompts.h"

#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using namespace tessarin;

// The launch alert is open before the main loop runs; SIGTERM must end it and be remembered.
TEST(QuitSignals, SigtermEndsAnAlertOpenBeforeTheMainLoop) {
    quitOnTerminationSignals();
    auto box = DialogPrompts::makeAlertBox(QStringLiteral("无法打开加密存储"), QStringLiteral("x"));
    QTimer::singleShot(50, [] { ::kill(::getpid(), SIGTERM); });
    // Should the signal not end it, the test fails instead of hanging.
    bool timedOut = false;
    QTimer::singleShot(10000, box.get(), [&] {
        timedOut = true;
        box->done(0);
    });
    box->exec();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(terminationRequested());
}

} // namespace
