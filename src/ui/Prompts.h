#pragma once

#include <QString>
#include <optional>

namespace tessarin {

// The modal questions and alerts the application asks. An interface, so that tests can
// answer them; DialogPrompts shows the real dialogs. Header-only: services that only ask
// (the paste service) need no widgets to include it.
class Prompts {
public:
    struct SnippetDetails {
        // Nothing when the user left the field blank.
        std::optional<QString> title;
        bool isSecret = false;
        friend bool operator==(const SnippetDetails&, const SnippetDetails&) = default;
    };
    enum class PermissionChoice { reauthorize, openSystemSettings };

    virtual ~Prompts() = default;

    // A destructive confirmation; true exactly when the confirming button was chosen.
    virtual bool confirm(const QString& message, const QString& info,
                         const QString& confirmTitle) = 0;
    // Title and secrecy of a new snippet, or nothing when cancelled.
    virtual std::optional<SnippetDetails> newSnippetDetails(const QString& folderTitle,
                                                            int secretClearSeconds) = 0;
    // What to do about the missing permission to type into other applications, or nothing.
    virtual std::optional<PermissionChoice> askToRepairAccessibility() = 0;
    // An alert with one default button.
    virtual void alert(const QString& message, const QString& info) = 0;
    // The same for news that is no warning (a finished import): the information icon.
    virtual void inform(const QString& message, const QString& info) { alert(message, info); }

    // The answer of the new-snippet dialog: the field trimmed, blank meaning no title.
    static SnippetDetails snippetDetails(const QString& fieldText, bool secretChecked) {
        const QString trimmed = fieldText.trimmed();
        return {trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed), secretChecked};
    }
};

} // namespace tessarin
