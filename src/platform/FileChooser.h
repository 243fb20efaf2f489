#pragma once

#include <QList>
#include <QUrl>

namespace tessarin {

// The desktop's dialog for picking files to open. An interface, so that core code can ask
// without widgets and tests can answer. Main thread only.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // Several files may be chosen, folders not; nothing when the user cancels.
    virtual QList<QUrl> chooseFilesToOpen() = 0;
};

} // namespace tessarin
