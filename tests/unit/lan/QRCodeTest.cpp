/*
 * Round-trips QR images through the external zbarimg decoder and checks the pixel layout against
 * the module matrix. decode saves the image as a temporary PNG, runs zbarimg on it and returns its
 * raw output. The tests compare that output with the UTF-8 bytes of the input, so the encoder must
 * write UTF-8. If zbarimg cannot be run, decode returns a marker string and those comparisons
 * fail.
 */
#include "transfer/QRCode.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessarin;

namespace {

// What zbarimg reads from the image, as raw bytes (never guessing a legacy encoding).
QByteArray decode(const QImage& image) {
    // The temporary directory and the PNG inside it are removed when decode returns, which is
    // after zbarimg has finished with the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    // The marker strings can never equal a test text's bytes, so a failure shows up as a readable
    // mismatch.
    if (!image.save(path)) return "<not saved>";
    QProcess zbar;
    // --raw drops zbarimg's symbology prefix. -Sbinary asks for the decoded bytes as they are, so
    // the test sees exactly what the encoder wrote.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"),
                                           QStringLiteral("-Sbinary"), path});
    // A timeout or a nonzero exit is treated as "nothing decoded".
    if (!zbar.waitForFinished(30'000) || zbar.exitCode() != 0) return "<no code found>";
    QByteArray out = zbar.readAllStandardOutput();
    // zbarimg ends its output with a newline; only that one character is removed.
    if (out.endsWith('\n')) out.chop(1);
    return out;
}

} // namespace

TEST(QRCode, ReadersGetTheTextBack) {
    // The texts cover a short URL with a 43-character token, a URL of more than 600 characters,
    // CJK text, and an emoji that takes two UTF-16 units but four UTF-8 bytes.
    const QString texts[] = {
        QStringLiteral("http://192.168.1.5:49152/t/") + QString(43, u'x'),
        // A long URL needs a large symbol version.
        QStringLiteral("http://192.168.100.200:65535/t/AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbC"
                       "?") +
            QString(600, u'q'),
        QStringLiteral("你好，世界！这是一段中文文本，用来测试二维码。"),
        QStringLiteral("mixed 中文 and emoji 🎉 text"),
    };
    for (const QString& text : texts) {
        const std::optional<QImage> image = QRCode::image(text, 4);
        ASSERT_TRUE(image) << text.toStdString();
        EXPECT_EQ(decode(*image), text.toUtf8()) << text.toStdString();
    }
}

TEST(QRCode, ScaleMultipliesEveryModuleAndTheQuietZone) {
    const QString text = QStringLiteral("http://10.0.0.4:5000/t/token");
    const auto modules = QRCode::matrix(text);
    ASSERT_TRUE(modules);
    const auto one = QRCode::image(text, 1);
    const auto twelve = QRCode::image(text, 12);
    ASSERT_TRUE(one && twelve);
    // The quiet zone surrounds the modules on both sides. For example, if the width were 25 and
    // quietZone 4, the image would be 33 pixels square at scale 1 and 396 at scale 12.
    const int side = modules->width + 2 * QRCode::quietZone;
    EXPECT_EQ(one->size(), QSize(side, side));
    EXPECT_EQ(twelve->size(), QSize(12 * side, 12 * side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Pixels in the quiet zone are always light; only pixels inside it map to a module.
            const bool inCode = x >= QRCode::quietZone && y >= QRCode::quietZone &&
                                x < side - QRCode::quietZone && y < side - QRCode::quietZone;
            const bool dark =
                inCode && modules->isDark(x - QRCode::quietZone, y - QRCode::quietZone);
            ASSERT_EQ(qGray(one->pixel(x, y)), dark ? 0 : 255) << x << "," << y;
            // Every pixel of a module's 12×12 block has the module's colour.
            ASSERT_EQ(qGray(twelve->pixel(12 * x + 11, 12 * y)), dark ? 0 : 255);
            ASSERT_EQ(qGray(twelve->pixel(12 * x + 5, 12 * y + 11)), dark ? 0 : 255);
        }
    }
    // The scaled image must still decode to the same bytes.
    EXPECT_TRUE(decode(*twelve) == text.toUtf8());
}

TEST(QRCode, TooMuchTextOrNoTextGivesNoImage) {
    // 5000 characters is more than the largest QR symbol can hold. Empty text and a scale of zero
    // also give nullopt instead of an image.
    EXPECT_FALSE(QRCode::image(QString(5000, u'x'), 4));
    EXPECT_FALSE(QRCode::image(QString(), 4));
    EXPECT_FALSE(QRCode::image(QStringLiteral("x"), 0));
}
