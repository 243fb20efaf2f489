// What a screen reader gets from a window.
#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QStringList>
#include <QWidget>

namespace tessarin::test {

// The name a screen reader reads for the widget.
inline QString accessibleName(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The controls under `root` that take keyboard focus but have no name to be read by: their
// class and object names. Also every row of a shown list without a name.
inline QStringList unnamedControls(QWidget* root) {
    QStringList unnamed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || !(widget->focusPolicy() & Qt::TabFocus)) continue;
        // A control that hands its focus on, or the field inside one (a spin box's line
        // edit), is read through the other.
        if (widget->focusProxy() || !widget->isEnabled()) continue;
        if (widget->parentWidget() && widget->parentWidget()->focusProxy() == widget) continue;
        const QString name = accessibleName(widget);
        if (name.trimmed().isEmpty())
            unnamed.append(QString::fromLatin1(widget->metaObject()->className()) + u' ' +
                           widget->objectName());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (!accessible) continue;
        // A picker's name is its value on Linux: its label must be tied to it.
        if (accessible->role() == QAccessible::ComboBox &&
            accessible->relations(QAccessible::Label).isEmpty())
            unnamed.append(QStringLiteral("no label: ") + widget->objectName());
        // A row is read by its accessible text, else its display text (read from the model:
        // the accessible rows are cached only while a screen reader listens).
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (!view || !view->model()) continue;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            const QString text = index.data(Qt::AccessibleTextRole).toString();
            if (text.trimmed().isEmpty() && index.data().toString().trimmed().isEmpty())
                unnamed.append(widget->objectName() + QStringLiteral(" row %1").arg(row));
        }
    }
    return unnamed;
}

} // namespace tessarin::test
