#pragma once

#include <QString>

namespace tessarin {

// The one way this program logs: a single line on stderr (and the journal through it),
// always starting with "Tessarin: ". There are no levels.
void logLine(const QString& message);

} // namespace tessarin
