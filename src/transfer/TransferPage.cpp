#include "transfer/TransferPage.h"

#include <QFile>

// The page lives in a static library: make sure the linker keeps it.
static void initTransferPageResources() {
    Q_INIT_RESOURCE(transfer);
}

namespace tessarin::TransferPage {

const QString& html() {
    // Read once; the server thread and the tests may ask at the same time, which a function
    // static makes safe.
    static const QString page = [] {
        initTransferPageResources();
        QFile file(QStringLiteral(":/tessarin/transfer/transfer.html"));
        if (!file.open(QIODevice::ReadOnly)) qFatal("Tessarin: the transfer page is missing");
        return QString::fromUtf8(file.readAll());
    }();
    return page;
}

} // namespace tessarin::TransferPage
