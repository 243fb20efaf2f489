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
            accessible->relations(QAccessible::Labelled).isEmpty())
            unnamed.append(QStringLiteral("no label: ") + widget->objectName());
        if (accessible->role() != QAccessible::List) continue;
        for (int i = 0; i < accessible->childCount(); ++i)
            if (accessible->child(i)->text(QAccessible::Name).trimmed().isEmpty())
                unnamed.append(widget->objectName() + QStringLiteral(" row %1").arg(i));
    }
    return unnamed;
}

} // namespace tessarin::test
