#pragma once

#include <QString>

namespace tessarin {

// A tool tip that shows exactly these characters. Tool tips have no plain-text mode: one that
// looks like HTML ("<h1>…", "<img src=…>") is shown as HTML, so outside text (titles, names)
// goes through here. Text that does not look like HTML stays as it is.
QString plainToolTip(const QString& text);

} // namespace tessarin
