#pragma once

#include "seams/TextRecognizer.h"

#include <QList>

namespace tessarin::test {

// A recogniser that keeps what it is asked to read until the test answers.
class FakeTextRecognizer : public TextRecognizer {
public:
    QStringList missing;
    // The images asked for, in order; `pending` while one waits for an answer.
    QList<QByteArray> asked;
    bool pending = false;
    int cancels = 0;

    QStringList missingPackages() const override { return missing; }
    void recognize(const QByteArray& image) override {
        asked.append(image);
        pending = true;
    }
    void cancel() override {
        if (pending) ++cancels;
        pending = false;
    }
    // Answers the image waiting.
    void answer(Recognition::Outcome outcome, const QString& text = {}) {
        pending = false;
        Q_EMIT finished({outcome, text});
    }
};

} // namespace tessarin::test
