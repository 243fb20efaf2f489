#pragma once

#include "ui/Prompts.h"

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QMessageBox;

namespace tessarin {

// The real dialogs: modal message boxes, shown after the application is brought forward.
class DialogPrompts : public Prompts {
public:
    // `activateSelf` brings this application to the front before each dialog.
    explicit DialogPrompts(std::function<void()> activateSelf = {});

    bool confirm(const QString& message, const QString& info, const QString& confirmTitle) override;
    std::optional<SnippetDetails> newSnippetDetails(const QString& folderTitle,
                                                    int secretClearSeconds) override;
    std::optional<PermissionChoice> askToRepairAccessibility() override;
    void alert(const QString& message, const QString& info) override;
    void inform(const QString& message, const QString& info) override;

    // The dialogs themselves, built but not shown. The first added button is the
    // confirming (or first) choice.
    static std::unique_ptr<QMessageBox> makeConfirmBox(const QString& message, const QString& info,
                                                       const QString& confirmTitle);
    struct NewSnippetBox {
        std::unique_ptr<QMessageBox> box;
        QLineEdit* field = nullptr;
        QCheckBox* secret = nullptr;
    };
    static NewSnippetBox makeNewSnippetBox(const QString& folderTitle, int secretClearSeconds);
    static std::unique_ptr<QMessageBox> makeRepairBox();
    static std::unique_ptr<QMessageBox> makeAlertBox(const QString& message, const QString& info);

private:
    void bringForward() const;
    std::function<void()> activateSelf_;
};

} // namespace tessarin
