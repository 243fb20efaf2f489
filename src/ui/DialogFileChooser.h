#pragma once

#include "seams/FileChooser.h"

#include <functional>
#include <memory>

class QFileDialog;

namespace tessarin {

// The desktop's own open and save dialogs.
class DialogFileChooser : public FileChooser {
public:
    // `activateSelf` brings this application to the front before the dialog.
    explicit DialogFileChooser(std::function<void()> activateSelf = {});

    QList<QUrl> chooseFilesToOpen() override;
    QString chooseXMLFileToOpen(const QString& message) override;
    QString chooseXMLFileToSave(const QString& suggestedName) override;

    // The dialogs themselves, built but not shown.
    // Files to share: several existing files, no folders.
    static std::unique_ptr<QFileDialog> makeDialog();
    // One existing XML file; the message is the dialog's title.
    static std::unique_ptr<QFileDialog> makeOpenXMLDialog(const QString& message);
    // A place for an XML file, proposing the name; asks before replacing a file.
    static std::unique_ptr<QFileDialog> makeSaveXMLDialog(const QString& suggestedName);

private:
    QString runForOneFile(QFileDialog& dialog) const;
    std::function<void()> activateSelf_;
};

} // namespace tessarin
