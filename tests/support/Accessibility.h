// What a screen reader gets from a window.
#pragma once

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
        // The frames inside a control (a spin box's field, a scroll area's viewport).
        if (widget->focusProxy() || !widget->isEnabled()) continue;
        const QString name = accessibleName(widget);
        if (name.trimmed().isEmpty())
            unnamed.append(QString::fromLatin1(widget->metaObject()->className()) + u' ' +
                           widget->objectName());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (!accessible || accessible->role() != QAccessible::List) continue;
        for (int i = 0; i < accessible->childCount(); ++i)
            if (accessible->child(i)->text(QAccessible::Name).trimmed().isEmpty())
                unnamed.append(widget->objectName() + QStringLiteral(" row %1").arg(i));
    }
    return unnamed;
}

} // namespace tessarin::test
