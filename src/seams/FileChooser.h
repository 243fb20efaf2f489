#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace tessarin {

// The desktop's dialogs for picking files to open and places to save. An interface, so that
// core code can ask without widgets and tests can answer. Main thread only.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // Several files may be chosen, folders not; nothing when the user cancels.
    virtual QList<QUrl> chooseFilesToOpen() = 0;
    // One existing XML file; `message` says which one is wanted. Empty when cancelled.
    virtual QString chooseXMLFileToOpen(const QString& message) = 0;
    // Where to write an XML file, proposing `suggestedName`. Empty when cancelled.
    virtual QString chooseXMLFileToSave(const QString& suggestedName) = 0;
};

} // namespace tessarin
