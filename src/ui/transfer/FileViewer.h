#pragma once

#include <QString>

namespace tessarin::FileViewer {

// Opens the desktop's file manager with the file selected (org.freedesktop.FileManager1
// over D-Bus); where no file manager answers there, opens the folder that holds it.
void reveal(const QString& path);

} // namespace tessarin::FileViewer
