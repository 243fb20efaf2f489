#include "ui/DialogFileChooser.h"

#include <QDir>
#include <QFileDialog>

namespace tessarin {

namespace {

const QString xmlFilter = QStringLiteral("XML 文件 (*.xml)");

// Labels of Qt's own dialog (the one shown where the desktop offers none), which would
// otherwise be English wherever Qt's translations are missing.
std::unique_ptr<QFileDialog> makeFileDialog(const QString& title) {
    auto dialog = std::make_unique<QFileDialog>(nullptr, title, QDir::homePath());
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    return dialog;
}

} // namespace

DialogFileChooser::DialogFileChooser(std::function<void()> activateSelf)
    : activateSelf_(std::move(activateSelf)) {}

std::unique_ptr<QFileDialog> DialogFileChooser::makeDialog() {
    auto dialog = makeFileDialog(QStringLiteral("选择要发送的文件"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("发送"));
    return dialog;
}

std::unique_ptr<QFileDialog> DialogFileChooser::makeOpenXMLDialog(const QString& message) {
    auto dialog = makeFileDialog(message);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(xmlFilter);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
    return dialog;
}

std::unique_ptr<QFileDialog> DialogFileChooser::makeSaveXMLDialog(const QString& suggestedName) {
    auto dialog = makeFileDialog(QStringLiteral("导出为 Clipy 格式"));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(xmlFilter);
    dialog->setDefaultSuffix(QStringLiteral("xml"));
    dialog->selectFile(suggestedName);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("存储"));
    return dialog;
}

QString DialogFileChooser::runForOneFile(QFileDialog& dialog) const {
    if (activateSelf_) activateSelf_();
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QList<QUrl> DialogFileChooser::chooseFilesToOpen() {
    if (activateSelf_) activateSelf_();
    const std::unique_ptr<QFileDialog> dialog = makeDialog();
    if (dialog->exec() != QDialog::Accepted) return {};
    return dialog->selectedUrls();
}

QString DialogFileChooser::chooseXMLFileToOpen(const QString& message) {
    return runForOneFile(*makeOpenXMLDialog(message));
}

QString DialogFileChooser::chooseXMLFileToSave(const QString& suggestedName) {
    return runForOneFile(*makeSaveXMLDialog(suggestedName));
}

} // namespace tessarin
