#pragma once

#include "support/Clock.h"

#include <QDateTime>

#include <chrono>
#include <memory>

namespace tessarin::test {

// A clock the test moves by hand. What clock() hands out reads the time this one is moved to,
// and stays valid after this object is gone.
class ManualClock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC))
        : now_(std::make_shared<QDateTime>(std::move(start))) {}

    Clock clock() const {
        return [now = now_] { return *now; };
    }
    QDateTime now() const { return *now_; }
    void set(const QDateTime& now) { *now_ = now; }
    void advance(std::chrono::milliseconds by) { *now_ = now_->addMSecs(by.count()); }

private:
    std::shared_ptr<QDateTime> now_;
};

} // namespace tessarin::test
