#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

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

// The code with its quiet zone as text for a terminal, two module rows per line in Unicode
// half blocks. Light modules are drawn with the block glyphs and dark ones left blank, which
// reads right on the usual light-on-dark terminal; callers that can set colours paint the
// glyphs light and the background dark so any terminal theme shows dark on light.
std::optional<QStringList> halfBlockLines(const QString& text);

} // namespace tessarin::QRCode
