#pragma once

#include "seams/FileChooser.h"

#include <QStringList>
#include <deque>

namespace tessarin::test {

// Answers the file dialogs from scripted queues and records what was asked. An unscripted
// dialog is cancelled.
class FakeFileChooser : public FileChooser {
public:
    QStringList asked; // "open", "openXML: MESSAGE", "saveXML: NAME"
    std::deque<QList<QUrl>> openAnswers;
    std::deque<QString> xmlAnswers;

    QList<QUrl> chooseFilesToOpen() override {
        asked.append(QStringLiteral("open"));
        return next(openAnswers);
    }
    QString chooseXMLFileToOpen(const QString& message) override {
        asked.append(QStringLiteral("openXML: ") + message);
        return next(xmlAnswers);
    }
    QString chooseXMLFileToSave(const QString& suggestedName) override {
        asked.append(QStringLiteral("saveXML: ") + suggestedName);
        return next(xmlAnswers);
    }

private:
    template <class T> static T next(std::deque<T>& answers) {
        if (answers.empty()) return {};
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

} // namespace tessarin::test
