/*
 * Gives a main window its commands as shortcut-only actions. attach adds four QActions owned by
 * the window: two run the stored Actions callbacks and two close or minimise that window. It may
 * be called for each window, and each gets its own actions. showAbout runs a modal box with the
 * version and the application icon.
 */
#include "ui/MainMenu.h"

#include "support/Version.h"
#include "ui/MessageBoxFit.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMessageBox>

namespace tessarin {

namespace {

void addCommand(QMainWindow& window, const QString& title, const QKeySequence& shortcut,
                std::function<void()> action) {
    // Parented to the window, so it is freed with it. WindowShortcut makes the key work only while
    // that window is active.
    auto* command = new QAction(title, &window);
    command->setShortcut(shortcut);
    command->setShortcutContext(Qt::WindowShortcut);
    // With `command` as the context, the connection ends with the action. An empty callback makes
    // the shortcut do nothing.
    QObject::connect(command, &QAction::triggered, command, [action = std::move(action)] {
        if (action) action();
    });
    window.addAction(command);
}

} // namespace

MainMenu::MainMenu(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

void MainMenu::attach(QMainWindow& window) const {
    addCommand(window, QStringLiteral("设置…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
               actions_.showSettings);
    addCommand(window, QStringLiteral("退出 Tessarin"), QKeySequence(Qt::CTRL | Qt::Key_Q),
               actions_.quit);
    // A raw pointer is enough because the actions that use it are owned by this window.
    QMainWindow* owner = &window;
    addCommand(window, QStringLiteral("关闭"), QKeySequence(Qt::CTRL | Qt::Key_W),
               [owner] { owner->close(); });
    addCommand(window, QStringLiteral("最小化"), QKeySequence(Qt::CTRL | Qt::Key_M),
               [owner] { owner->showMinimized(); });
}

void MainMenu::showAbout(QWidget* parent) {
    // As QMessageBox::about builds it, as wide as its title.
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("关于 Tessarin"));
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Tessarin ") + shortVersion());
    // The application's window icon at 64 by 64. If none is set, the pixmap is null and fit leaves
    // no room for it.
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box.setStandardButtons(QMessageBox::Ok);
    // Called after the title, text and icon are set, because fit sizes from the title less the
    // icon's width.
    MessageBoxFit::fit(box);
    box.exec();
}

} // namespace tessarin
