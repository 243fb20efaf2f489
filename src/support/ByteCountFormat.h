#pragma once

#include <QString>

namespace tessarin::ByteCountFormat {

// A file size the way file managers show it: decimal units (1 KB = 1,000 bytes), whole KB,
// one decimal for MB, two for GB and above, trailing zeros dropped ("104.9 MB", "5 MB");
// below 1 KB in bytes, in words ("0 字节", "999 字节").
QString file(qint64 bytes);

} // namespace tessarin::ByteCountFormat
