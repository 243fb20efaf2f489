#pragma once

#include "platform/freedesktop/DesktopEntries.h"

#include <QWidget>
#include <optional>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tessarin {

class AppRow;
class AppSettings;
class ApplicationChooser;

// "排除应用": the user's own excluded applications, which can be added and removed, above
// the built-in ones, which cannot be selected.
class ExcludedAppsTab : public QWidget {
    Q_OBJECT
public:
    ExcludedAppsTab(AppSettings& settings, ApplicationChooser& chooser, QWidget* parent = nullptr);

    // The identifier of the selected custom row, or nothing.
    std::optional<QString> selection() const;
    // Asks for applications and appends those not listed yet.
    void addApplications();
    // Removes every entry equal to the selected identifier and clears the selection.
    void removeSelected();

    QListWidget* list() const { return list_; }
    QPushButton* removeButton() const { return remove_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void addHeader(const QString& title);
    // A custom row: selectable, named by the desktop entry of its identifier where one exists.
    void addApplication(const QString& bundleID);
    // A built-in row: one password manager with all its identifiers; never selectable.
    void addBuiltIn(const QString& name, const QString& icon, const QStringList& identifiers);
    void addRow(QListWidgetItem* item, AppRow* row);

    AppSettings& settings_;
    ApplicationChooser& chooser_;
    QList<DesktopEntries::Application> installed_;
    QListWidget* list_;
    QPushButton* remove_;
};

} // namespace tessarin
