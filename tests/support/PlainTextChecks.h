#pragma once

// Whether texts from outside (titles, names) reach the screen as the characters they are:
// what labels and tool tips of a window show, rendered as Qt renders them.

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace tessarin::test {

// What a label or tool tip puts on screen for `text` in `format`.
inline QString rendered(const QString& text, Qt::TextFormat format = Qt::AutoText) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Every text `root` and its children show in labels and tool tips, those of list rows and of
// actions (a menu's, submenus included) too, as rendered.
inline QStringList renderedTexts(const QWidget& root) {
    QStringList texts;
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>())
        widgets.append(child);
    for (const QWidget* widget : widgets) {
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts.append(rendered(label->text(), label->textFormat()));
        if (!widget->toolTip().isEmpty()) texts.append(rendered(widget->toolTip()));
        if (const auto* list = qobject_cast<const QListWidget*>(widget))
            for (int i = 0; i < list->count(); ++i)
                if (!list->item(i)->toolTip().isEmpty())
                    texts.append(rendered(list->item(i)->toolTip()));
        for (const QAction* action : widget->actions()) {
            // Without a tool tip of its own an action answers its title, which no one shows.
            if (action->toolTip() != action->iconText()) texts.append(rendered(action->toolTip()));
            if (action->menu()) texts += renderedTexts(*action->menu());
        }
    }
    return texts;
}

} // namespace tessarin::test
