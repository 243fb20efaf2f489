#pragma once

#include <QDateTime>

#include <functional>

namespace tessarin {

// "Now" as a component reads it. Components take one so tests can move time instead of
// sleeping; the default is the system's wall clock in UTC.
using Clock = std::function<QDateTime()>;

inline QDateTime systemNow() {
    return QDateTime::currentDateTimeUtc();
}

} // namespace tessarin
