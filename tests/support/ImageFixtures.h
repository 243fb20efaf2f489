#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

namespace tessarin::test {

// A small solid image encoded as a real file of that format ("PNG", "TIFF").
inline QByteArray encodedImage(int width, int height, const char* format = "PNG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

} // namespace tessarin::test
