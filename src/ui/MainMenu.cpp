#include "ui/MainMenu.h"

#include "support/Version.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>

namespace tessarin {

namespace {

// Sends an editing command to the focused widget of the front window, whatever kind of
// text field it is.
void sendToFocus(const char* method) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    const QByteArray signature = QByteArray(method) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(focus, method);
}

QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& shortcut,
                 std::function<void()> action) {
    QAction* item = menu->addAction(title);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

} // namespace

MainMenu::MainMenu(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

void MainMenu::attach(QMainWindow& window) const {
    QMenuBar* bar = window.menuBar();
    QWidget* owner = &window;

    QMenu* app = bar->addMenu(QStringLiteral("Tessarin"));
    addItem(app, QStringLiteral("关于 Tessarin"), {}, [owner] {
        QMessageBox::about(owner, QStringLiteral("关于 Tessarin"),
                           QStringLiteral("Tessarin ") + shortVersion());
    });
    app->addSeparator();
    addItem(app, QStringLiteral("设置…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
            actions_.showSettings);
    app->addSeparator();
    addItem(app, QStringLiteral("退出 Tessarin"), QKeySequence(Qt::CTRL | Qt::Key_Q),
            actions_.quit);

    QMenu* edit = bar->addMenu(QStringLiteral("编辑"));
    addItem(edit, QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z),
            [] { sendToFocus("undo"); });
    addItem(edit, QStringLiteral("重做"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
            [] { sendToFocus("redo"); });
    edit->addSeparator();
    addItem(edit, QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X),
            [] { sendToFocus("cut"); });
    addItem(edit, QStringLiteral("拷贝"), QKeySequence(Qt::CTRL | Qt::Key_C),
            [] { sendToFocus("copy"); });
    addItem(edit, QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V),
            [] { sendToFocus("paste"); });
    addItem(edit, QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A),
            [] { sendToFocus("selectAll"); });

    QMenu* windowMenu = bar->addMenu(QStringLiteral("窗口"));
    addItem(windowMenu, QStringLiteral("关闭"), QKeySequence(Qt::CTRL | Qt::Key_W), [] {
        if (QWidget* front = QApplication::activeWindow()) front->close();
    });
    addItem(windowMenu, QStringLiteral("最小化"), QKeySequence(Qt::CTRL | Qt::Key_M), [] {
        if (QWidget* front = QApplication::activeWindow()) front->showMinimized();
    });
}

} // namespace tessarin
