/*
 * Turns text into a QR code with libqrencode and draws it in two forms. matrix() encodes the UTF-8
 * bytes and keeps one flag per module. image() and halfBlockLines() each call matrix(), then add
 * the quiet zone around the modules: image() as scaled grayscale pixels, halfBlockLines() as lines
 * of half-block glyphs. Each returns nothing when encoding fails.
 */
#include "transfer/QRCode.h"

#include <qrencode.h>

#include <memory>

namespace tessarin::QRCode {

std::optional<Matrix> matrix(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // encodeData keeps the whole input in byte mode, so readers get the exact UTF-8 back.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          0, QR_ECLEVEL_M),
        &QRcode_free);
    // A null code means the text did not fit; the width check keeps the size below from being
    // negative.
    if (!code || code->width <= 0) return std::nullopt;
    Matrix result;
    result.width = code->width;
    result.dark.resize(size_t(code->width) * size_t(code->width));
    for (size_t i = 0; i < result.dark.size(); ++i)
        result.dark[i] = (code->data[i] & 1) != 0;
    return result;
}

std::optional<QImage> image(const QString& text, int scale) {
    if (scale < 1) return std::nullopt;
    const std::optional<Matrix> modules = matrix(text);
    if (!modules) return std::nullopt;
    // Computed in 64 bits so a large scale cannot overflow before the size cap. Example: width 21
    // and scale 4 give (21 + 8) × 4 = 116 pixels a side.
    const qint64 side64 = qint64(modules->width + 2 * quietZone) * scale;
    if (side64 > 32768) return std::nullopt;
    const int side = int(side64);
    QImage result(side, side, QImage::Format_Grayscale8);
    if (result.isNull()) return std::nullopt;
    result.fill(255);
    for (int y = 0; y < modules->width; ++y) {
        for (int x = 0; x < modules->width; ++x) {
            if (!modules->isDark(x, y)) continue;
            for (int py = 0; py < scale; ++py) {
                uchar* row = result.scanLine((y + quietZone) * scale + py);
                std::fill_n(row + (x + quietZone) * scale, scale, uchar(0));
            }
        }
    }
    return result;
}

std::optional<QStringList> halfBlockLines(const QString& text) {
    const std::optional<Matrix> modules = matrix(text);
    if (!modules) return std::nullopt;
    const int side = modules->width + 2 * quietZone;
    auto dark = [&](int x, int y) {
        x -= quietZone;
        y -= quietZone;
        return x >= 0 && y >= 0 && x < modules->width && y < modules->width &&
               modules->isDark(x, y);
    };
    QStringList lines;
    for (int y = 0; y < side; y += 2) {
        QString line;
        line.reserve(side);
        for (int x = 0; x < side; ++x) {
            // Row y + 1 past the last module row counts as light, so an odd side leaves a light
            // lower half on the last line.
            const bool top = !dark(x, y), bottom = !dark(x, y + 1); // light?
            line += top && bottom ? u'\u2588' : top ? u'\u2580' : bottom ? u'\u2584' : u' ';
        }
        lines.append(line);
    }
    return lines;
}

} // namespace tessarin::QRCode
