/*
 * Each question method first appends an Asked record of its kind and arguments, then takes its
 * answer from its own queue, so a test fills confirmAnswers, snippetAnswers or repairAnswers
 * before the code asks, and checks asked or count() afterwards. Each queue is consumed front
 * first, one entry per call, and is separate from the others: a confirm never uses a snippet
 * answer. alert and inform only record.
 */
#pragma once

#include "ui/Prompts.h"

#include <QList>
#include <QStringList>
#include <deque>

namespace tessarin::test {

// Answers the dialogs from scripted queues and records what was asked. An unscripted
// question gets the refusing answer (cancel / no choice).
class FakePrompts : public Prompts {
public:
    struct Asked {
        QString kind; // "confirm", "newSnippet", "repair", "alert", "inform"
        QStringList texts;
    };
    QList<Asked> asked;
    std::deque<bool> confirmAnswers;
    std::deque<std::optional<SnippetDetails>> snippetAnswers;
    std::deque<std::optional<PermissionChoice>> repairAnswers;

    bool confirm(const QString& message, const QString& info,
                 const QString& confirmTitle) override {
        asked.append({QStringLiteral("confirm"), {message, info, confirmTitle}});
        if (confirmAnswers.empty()) return false;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    std::optional<SnippetDetails> newSnippetDetails(const QString& folderTitle,
                                                    int secretClearSeconds) override {
        // secretClearSeconds is stored as decimal text after the folder title, so 30 appears as
        // "30".
        asked.append(
            {QStringLiteral("newSnippet"), {folderTitle, QString::number(secretClearSeconds)}});
        if (snippetAnswers.empty()) return std::nullopt;
        auto answer = snippetAnswers.front();
        snippetAnswers.pop_front();
        return answer;
    }
    std::optional<PermissionChoice> askToRepairAccessibility() override {
        asked.append({QStringLiteral("repair"), {}});
        if (repairAnswers.empty()) return std::nullopt;
        auto answer = repairAnswers.front();
        repairAnswers.pop_front();
        return answer;
    }
    void alert(const QString& message, const QString& info) override {
        asked.append({QStringLiteral("alert"), {message, info}});
    }
    void inform(const QString& message, const QString& info) override {
        asked.append({QStringLiteral("inform"), {message, info}});
    }

    // Counts records whose kind matches exactly: after two confirms and one alert,
    // count("confirm") is 2, and an unknown kind gives 0.
    int count(const QString& kind) const {
        int n = 0;
        for (const auto& a : asked)
            n += a.kind == kind;
        return n;
    }
};

} // namespace tessarin::test
