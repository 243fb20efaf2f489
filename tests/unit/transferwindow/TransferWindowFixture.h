#pragma once

// A transfer controller running real sessions on 127.0.0.1 with a clock the test moves, and
// the window's content built on it.

#include "models/AppSettings.h"
#include "support/FakePasteboard.h"
#include "support/ManualClock.h"
#include "transfer/TransferController.h"
#include "transfer/TransferSession.h"
#include "ui/transfer/TransferView.h"

#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tessarin::test {

class TransferWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The INI file lives in the temporary directory, so nothing one test writes reaches another;
    // dir is declared first so its path exists when this member is built.
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    FakePasteboard pasteboard;
    ManualClock clock;
    // Collects each path the view asks to reveal, through the callback show() hands it.
    QStringList revealed;
    std::unique_ptr<TransferController> controller;
    std::unique_ptr<TransferView> view;

    // Runs before the test body, so every controller and view a test builds starts with transfer
    // enabled.
    void SetUp() override { settings.setEnablesTransfer(true); }
    void TearDown() override {
        // The view goes first because it holds a reference to *controller, which must still be
        // alive while the view is torn down.
        view.reset();
        controller.reset();
    }

    TransferController::Options loopback() const {
        TransferController::Options options;
        options.forcedAddress = QStringLiteral("127.0.0.1");
        // Time advances only when the test moves its ManualClock.
        options.clock = clock.clock();
        options.tick = std::chrono::milliseconds(10);
        return options;
    }

    TransferController& makeController(TransferController::Options options) {
        controller = std::make_unique<TransferController>(settings, &pasteboard, nullptr, options);
        return *controller;
    }

    // The window's content on screen (offscreen), which activates the controller.
    TransferView& show(QSize size = {900, 620}) {
        // Falls back to the loopback options only when the test has not already made a controller.
        if (!controller) makeController(loopback());
        view = std::make_unique<TransferView>(
            TransferView::Dependencies{settings, *controller, &pasteboard,
                                       [this](const QString& path) { revealed.append(path); }});
        view->resize(size);
        view->show();
        // Window shortcuts (Return, Ctrl+Return) need an active window.
        view->activateWindow();
        // EXPECT rather than ASSERT: a window that never activates records a failure, and the test
        // still gets the view back.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return *view;
    }

    template <class T = QWidget> T* child(const QString& name) const {
        return view->findChild<T*>(name);
    }
    bool shows(const QString& name) const {
        QWidget* widget = child(name);
        // False for a missing widget, and also when a hidden ancestor keeps it off screen even
        // though the view is shown.
        return widget && widget->isVisibleTo(view.get());
    }

    // One request from a device to the running session's server, as the web page sends it.
    int postFromDevice(const QByteArray& route, const QByteArray& body,
                       const QByteArray& device = "phone-0001", const QByteArray& name = "Pixel",
                       const QByteArray& kind = "phone") {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), controller->port());
        if (!socket.waitForConnected(5000)) return 0;
        const QByteArray token = controller->session()->token().toUtf8();
        // A null body sends GET; an empty but non-null body still sends POST with Content-Length
        // 0.
        const QByteArray method = body.isNull() ? "GET" : "POST";
        socket.write(method + " /t/" + token + "/" + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                     "X-Tessarin-Device: " + device + "\r\nX-Tessarin-Name: " + name +
                     "\r\nX-Tessarin-Kind: " + kind +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        // Reads until the server closes the connection or 5 s pass with nothing new; the read
        // after the loop picks up bytes that arrived together with the close.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        answer += socket.readAll();
        // The status is the three characters after the first space, so "HTTP/1.1 204 No Content"
        // gives 204; an empty answer gives 0 because indexOf returns -1 and mid(0, 3) is empty.
        return answer.mid(answer.indexOf(' ') + 1, 3).toInt();
    }
};

} // namespace tessarin::test
