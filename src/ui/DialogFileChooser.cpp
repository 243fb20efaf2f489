#include "ui/DialogFileChooser.h"

#include <QDir>
#include <QFileDialog>

namespace tessarin {

DialogFileChooser::DialogFileChooser(std::function<void()> activateSelf)
    : activateSelf_(std::move(activateSelf)) {}

std::unique_ptr<QFileDialog> DialogFileChooser::makeDialog() {
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("选择要发送的文件"),
                                                QDir::homePath());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("发送"));
    return dialog;
}

QList<QUrl> DialogFileChooser::chooseFilesToOpen() {
    if (activateSelf_) activateSelf_();
    const std::unique_ptr<QFileDialog> dialog = makeDialog();
    if (dialog->exec() != QDialog::Accepted) return {};
    return dialog->selectedUrls();
}

} // namespace tessarin
