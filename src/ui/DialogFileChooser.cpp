/*
 * Implements FileChooser with QFileDialog: static makers build unparented dialogs for sharing
 * files, opening an XML file and saving one, and the choose methods bring the application forward
 * through activateSelf_ and run them modally with exec(). Cancelling, or accepting with nothing
 * selected, gives an empty list or string.
 */
#include "ui/DialogFileChooser.h"

#include <QDir>
#include <QFileDialog>

namespace tessarin {

namespace {

// Shared by the open and save XML dialogs, so both show the same filter.
const QString xmlFilter = QStringLiteral("XML 文件 (*.xml)");

} // namespace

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

std::unique_ptr<QFileDialog> DialogFileChooser::makeOpenXMLDialog(const QString& message) {
    auto dialog = std::make_unique<QFileDialog>(nullptr, message, QDir::homePath());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(xmlFilter);
    return dialog;
}

std::unique_ptr<QFileDialog> DialogFileChooser::makeSaveXMLDialog(const QString& suggestedName) {
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("导出为 Clipy 格式"),
                                                QDir::homePath());
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(xmlFilter);
    dialog->setDefaultSuffix(QStringLiteral("xml"));
    dialog->selectFile(suggestedName);
    return dialog;
}

QString DialogFileChooser::runForOneFile(QFileDialog& dialog) const {
    // activateSelf_ runs before exec() so the dialog opens in front; an empty function is skipped.
    if (activateSelf_) activateSelf_();
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QList<QUrl> DialogFileChooser::chooseFilesToOpen() {
    if (activateSelf_) activateSelf_();
    const std::unique_ptr<QFileDialog> dialog = makeDialog();
    if (dialog->exec() != QDialog::Accepted) return {};
    // All accepted files as URLs rather than paths, or an empty list on cancel.
    return dialog->selectedUrls();
}

QString DialogFileChooser::chooseXMLFileToOpen(const QString& message) {
    // The temporary dialog lives until the end of the full expression, so it exists for the whole
    // exec() inside runForOneFile and is destroyed right after.
    return runForOneFile(*makeOpenXMLDialog(message));
}

QString DialogFileChooser::chooseXMLFileToSave(const QString& suggestedName) {
    return runForOneFile(*makeSaveXMLDialog(suggestedName));
}

} // namespace tessarin
