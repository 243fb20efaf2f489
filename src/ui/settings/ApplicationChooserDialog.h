// The dialog listing the installed applications, and the application chooser that shows it.
#pragma once

#include "platform/freedesktop/DesktopEntries.h"
#include "ui/settings/ApplicationChooser.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace tessarin {

// A list of the installed applications, with icon and name, narrowed by typing; several
// can be selected (a click selects or deselects one).
class ApplicationChooserDialog : public QDialog {
    Q_OBJECT
public:
    explicit ApplicationChooserDialog(const QList<DesktopEntries::Application>& applications,
                                      QWidget* parent = nullptr);

    // Identifiers of the selected applications, in the order of the list.
    QStringList chosen() const;
    // Shows only the applications whose name or identifier contains the text.
    void filter(const QString& text);

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* search_;
    QListWidget* list_;
    QPushButton* add_;
};

// The real chooser: the applications the desktop's launchers list, in the dialog above.
class DialogApplicationChooser : public ApplicationChooser {
public:
    // `activateSelf` brings this application to the front before the dialog.
    explicit DialogApplicationChooser(std::function<void()> activateSelf = {});

    QStringList chooseApplications() override;

private:
    std::function<void()> activateSelf_;
};

} // namespace tessarin
