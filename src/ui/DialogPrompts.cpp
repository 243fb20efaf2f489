/*
 * Builds and runs the modal message boxes behind Prompts. The static make functions build a box
 * without showing it. Each prompt method brings the application forward, builds its box, runs it
 * with exec() and maps the role of the clicked button to its answer. Every box starts in makeBox,
 * which sets the shared window title, plain text and the MessageBoxFit width. The new-snippet box
 * also gets a title field and a secrecy check box, slotted above the buttons by rearranging the
 * box's grid. NewSnippetBox keeps raw pointers to these widgets, which the box owns, so they are
 * valid only while `box` lives.
 */
#include "ui/DialogPrompts.h"

#include "ui/IndicatorStyle.h"
#include "ui/MessageBoxFit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace tessarin {

namespace {

// Label of the cancelling button, shared by the confirm box and the new-snippet box.
const QString cancelTitle = QStringLiteral("取消");

std::unique_ptr<QMessageBox> makeBox(QMessageBox::Icon icon, const QString& message,
                                     const QString& info) {
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(icon);
    box->setWindowTitle(QStringLiteral("Tessarin"));
    box->setText(message);
    box->setInformativeText(info);
    // Plain text, so a message or folder title that looks like HTML is shown as its characters.
    box->setTextFormat(Qt::PlainText);
    // Comes last because fit rewrites the labels' current text and measures the window title. A
    // text or title set after this call would miss both.
    MessageBoxFit::fit(*box);
    return box;
}

// Puts `accessory` below the informative text and above the buttons, in the text's column,
// like the platform's accessory view. The button row is the last row of the box's grid.
void placeAboveButtons(QMessageBox& box, QWidget* accessory) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    // If the layout is not a grid or holds no button box, the index stays -1 and the accessory is
    // only parented to the box, not laid out.
    const int index = grid && buttons ? grid->indexOf(buttons) : -1;
    if (index < 0) {
        accessory->setParent(&box);
        return;
    }
    // The button box's cell, read before it is removed, so the buttons can be put back one row
    // lower with the same column and span.
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttons);
    // With an icon column beside the text (two or more columns), the text sits in column 1. In a
    // single-column grid it sits in column 0.
    const int textColumn = grid->columnCount() > 1 ? 1 : 0;
    // The accessory takes over the buttons' old row, from the text column to the last column. In a
    // two-column grid that is one column wide, starting at column 1.
    grid->addWidget(accessory, row, textColumn, 1, grid->columnCount() - textColumn);
    grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
}

// The role of the button that ended the box; InvalidRole when none did.
QMessageBox::ButtonRole clickedRole(const QMessageBox& box) {
    return box.buttonRole(box.clickedButton());
}

} // namespace

DialogPrompts::DialogPrompts(std::function<void()> activateSelf)
    : activateSelf_(std::move(activateSelf)) {}

void DialogPrompts::bringForward() const {
    // The default, empty function means no activation at all.
    if (activateSelf_) activateSelf_();
}

std::unique_ptr<QMessageBox> DialogPrompts::makeConfirmBox(const QString& message,
                                                           const QString& info,
                                                           const QString& confirmTitle) {
    auto box = makeBox(QMessageBox::Warning, message, info);
    box->addButton(confirmTitle, QMessageBox::DestructiveRole);
    auto* cancel = box->addButton(cancelTitle, QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so Return and Esc never pick the
    // destructive choice. confirm only answers true for DestructiveRole.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

DialogPrompts::NewSnippetBox DialogPrompts::makeNewSnippetBox(const QString& folderTitle,
                                                              int secretClearSeconds) {
    NewSnippetBox result;
    result.box =
        makeBox(QMessageBox::NoIcon, QStringLiteral("存为片段"),
                QStringLiteral("将保存到“%1”分组，之后可在“编辑片段…”中调整。").arg(folderTitle));
    // Unparented here. placeAboveButtons gives it to the box, through addWidget or setParent, and
    // the box then frees it with the field and check box.
    auto* accessory = new QWidget;
    // Fixed size with hand-set geometry. The 24-pixel field sits at y 0 and the 22-pixel check box
    // at y 30, inside 54 pixels.
    accessory->setFixedSize(300, 54);
    result.field = new QLineEdit(accessory);
    result.field->setGeometry(0, 0, 300, 24);
    result.field->setPlaceholderText(QStringLiteral("片段标题（菜单中显示）"));
    result.secret = new QCheckBox(
        QStringLiteral("机密内容（%1 秒后清除剪贴板，并从历史中移除）").arg(secretClearSeconds),
        accessory);
    IndicatorStyle::apply(result.secret);
    result.secret->setGeometry(0, 30, 300, 22);
    // Keeps the box's built-in check box slot empty; the secrecy check box lives in the accessory
    // instead.
    result.box->setCheckBox(nullptr);
    auto* save = result.box->addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    auto* cancel = result.box->addButton(cancelTitle, QMessageBox::RejectRole);
    placeAboveButtons(*result.box, accessory);
    // addButton returns a QAbstractButton, but setDefaultButton takes a QPushButton, hence the
    // cast. Return then saves.
    result.box->setDefaultButton(qobject_cast<QPushButton*>(save));
    result.box->setEscapeButton(cancel);
    // Copied out so the lambda captures the pointer itself, not the local `result`.
    QLineEdit* field = result.field;
    // A zero timer runs once the event loop turns, which is after exec() has shown the box. Giving
    // `field` as the context drops the call if the field is destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    return result;
}

std::unique_ptr<QMessageBox> DialogPrompts::makeRepairBox() {
    auto box = makeBox(
        QMessageBox::Warning, QStringLiteral("无法自动粘贴，内容已复制"),
        QStringLiteral(
            "Tessarin 需要「辅助功能」权限才能直接粘到当前应用。现在可以先按 Ctrl+V。\n\n"
            "如果列表里 Tessarin "
            "的开关已经是打开的，那通常是旧记录：每次重新编译，签名都会变，旧授权就不再有效，"
            "开关却还亮着。点「重新授权」会清掉这条旧记录，让系统重新询问一次。"));
    box->addButton(QStringLiteral("重新授权"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("打开系统设置"), QMessageBox::ActionRole);
    // No default button is set. Esc clicks this RejectRole button, which askToRepairAccessibility
    // turns into no choice.
    auto* later = box->addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
    box->setEscapeButton(later);
    return box;
}

std::unique_ptr<QMessageBox> DialogPrompts::makeAlertBox(const QString& message,
                                                         const QString& info) {
    auto box = makeBox(QMessageBox::Warning, message, info);
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

bool DialogPrompts::confirm(const QString& message, const QString& info,
                            const QString& confirmTitle) {
    bringForward();
    auto box = makeConfirmBox(message, info, confirmTitle);
    box->exec();
    // Esc clicks the escape button, cancel, whose role is RejectRole, so this gives false.
    return clickedRole(*box) == QMessageBox::DestructiveRole;
}

std::optional<Prompts::SnippetDetails> DialogPrompts::newSnippetDetails(const QString& folderTitle,
                                                                        int secretClearSeconds) {
    bringForward();
    auto dialog = makeNewSnippetBox(folderTitle, secretClearSeconds);
    dialog.box->exec();
    // The field and check box are read after exec() while `dialog.box` still owns them. Cancel or
    // Esc gives RejectRole and so nothing.
    if (clickedRole(*dialog.box) != QMessageBox::AcceptRole) return std::nullopt;
    return snippetDetails(dialog.field->text(), dialog.secret->isChecked());
}

std::optional<Prompts::PermissionChoice> DialogPrompts::askToRepairAccessibility() {
    bringForward();
    auto box = makeRepairBox();
    box->exec();
    // AcceptRole means reauthorize and ActionRole means open the settings. RejectRole, from the
    // later button or Esc, falls to the default.
    switch (clickedRole(*box)) {
    case QMessageBox::AcceptRole:
        return PermissionChoice::reauthorize;
    case QMessageBox::ActionRole:
        return PermissionChoice::openSystemSettings;
    default:
        return std::nullopt;
    }
}

void DialogPrompts::alert(const QString& message, const QString& info) {
    bringForward();
    // The temporary box is destroyed at the end of this statement, after exec() returns.
    makeAlertBox(message, info)->exec();
}

void DialogPrompts::inform(const QString& message, const QString& info) {
    bringForward();
    auto box = makeAlertBox(message, info);
    // The same box as alert's, with only its icon changed.
    box->setIcon(QMessageBox::Information);
    box->exec();
}

} // namespace tessarin
