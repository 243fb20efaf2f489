#pragma once

#include "transfer/ServerThread.h"

#include <QObject>

namespace tessarin::detail {

// Lives on the server thread and takes its mail when woken. Woken by the name of deliver()
// through Qt's event queue, so that the event carries nothing of ours across (see
// ServerThread).
class ServerPostman : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void deliver() { ServerThread::deliver(); }
};

} // namespace tessarin::detail
