#pragma once

#include <QString>

// Error details from the system and from Qt arrive in English ("Permission denied", "Read-only
// file system", the XML reader's limits) and may quote raw characters. These turn them into
// what an alert shows.
namespace tessarin::ErrorText {

// A Chinese sentence for a detail the system or Qt gives, with the raw detail on the next
// line for searching and support; a detail it does not know stays as it is.
QString describe(const QString& detail);

// The text with every control character (NUL, escapes, …) written as its code, "U+0000", so
// an alert never shows an empty quote or swallows the rest of the line. Line breaks and tabs
// stay.
QString showControls(const QString& text);

} // namespace tessarin::ErrorText
