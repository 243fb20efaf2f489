// This test binary doubles as "another program" for copies that xclip cannot make (several
// types at once) and for a window of a chosen WM_CLASS. Started with TESSARIN_TEST_OFFER set,
// it never reaches the tests: it serves the clipboard or shows its window until it is ended.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>

#include <cstdio>
#include <cstdlib>

namespace {

int runAsOtherProgram() {
    const QByteArray spec = qgetenv("TESSARIN_TEST_OFFER");
    if (spec.isEmpty()) return 0;
    static int argc = 1;
    static char name[] = "other-program";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    // Qt names the window class after the application.
    QGuiApplication::setApplicationName(qEnvironmentVariable("TESSARIN_TEST_CLASS", "Other"));

    QRasterWindow window;
    if (spec == "window") {
        window.resize(200, 100);
        window.show();
    } else {
        // Each line: MIME type, a tab, the file holding its bytes.
        QFile list(QString::fromLocal8Bit(spec));
        if (!list.open(QIODevice::ReadOnly)) std::_Exit(2);
        auto* offer = new QMimeData;
        for (const QByteArray& line : list.readAll().split('\n')) {
            const qsizetype tab = line.indexOf('\t');
            if (tab < 0) continue;
            QFile file(QString::fromLocal8Bit(line.mid(tab + 1)));
            if (!file.open(QIODevice::ReadOnly)) std::_Exit(2);
            offer->setData(QString::fromLatin1(line.left(tab)), file.readAll());
        }
        QGuiApplication::clipboard()->setMimeData(offer);
    }
    std::puts("ready");
    std::fflush(stdout);
    app.exec();
    std::_Exit(0);
}

const int otherProgram = runAsOtherProgram();

} // namespace
