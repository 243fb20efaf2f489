#include "support/ByteCountFormat.h"

#include <QLocale>

#include <cmath>

namespace tessarin::ByteCountFormat {

QString file(qint64 bytes) {
    // The page that devices see shows sizes the same way (its size()): keep the two in step.
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000) return QString::number(bytes) + QStringLiteral(" 字节");

    struct Unit {
        const char* name;
        int decimals;
    };
    static const Unit units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    double value = double(bytes) / 1000.0;
    int index = 0;
    for (;;) {
        const double scale = std::pow(10.0, units[index].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes read as 1 MB, not 1000 KB.
        if (std::fabs(rounded) < 1000.0 || index == int(std::size(units)) - 1) {
            QString number = QLocale::c().toString(rounded, 'f', units[index].decimals);
            if (number.contains(u'.')) {
                while (number.endsWith(u'0'))
                    number.chop(1);
                if (number.endsWith(u'.')) number.chop(1);
            }
            return number + u' ' + QLatin1String(units[index].name);
        }
        value /= 1000.0;
        ++index;
    }
}

} // namespace tessarin::ByteCountFormat
