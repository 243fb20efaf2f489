#pragma once

#include "platform/FileChooser.h"

#include <functional>
#include <memory>

class QFileDialog;

namespace tessarin {

// The desktop's own open dialog for files to share.
class DialogFileChooser : public FileChooser {
public:
    // `activateSelf` brings this application to the front before the dialog.
    explicit DialogFileChooser(std::function<void()> activateSelf = {});

    QList<QUrl> chooseFilesToOpen() override;

    // The dialog itself, built but not shown: several existing files, no folders.
    static std::unique_ptr<QFileDialog> makeDialog();

private:
    std::function<void()> activateSelf_;
};

} // namespace tessarin
