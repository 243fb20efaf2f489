#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace tessarin::QRCode {

// Modules of a QR code around which readers expect a light margin.
constexpr int quietZone = 4;

// The dark/light modules of a QR code, without the quiet zone.
struct Matrix {
    int width = 0;
    std::vector<bool> dark; // row by row, width × width
    bool isDark(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};

// The QR code of the text's UTF-8 bytes (byte mode, error correction level M), or nothing when
// the text is too long for any QR code.
std::optional<Matrix> matrix(const QString& text);

// The code with its quiet zone as an image, one module = scale × scale pixels: dark modules
// black, everything else white.
std::optional<QImage> image(const QString& text, int scale);

} // namespace tessarin::QRCode
