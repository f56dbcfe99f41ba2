// Test pictures: small colour images with a pattern of their own, written as binary PPM under
// byte-string paths, and the check that a file holds exactly such a picture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace convert_tests {

inline QImage picture(int seed, int width = 48, int height = 32) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = uchar(x * 7 + seed);
            row[3 * x + 1] = uchar(y * 3 + seed * 5);
            row[3 * x + 2] = uchar(x + y + seed * 11);
        }
    }
    return image;
}

inline QByteArray ppm(const QImage& image) {
    QByteArray bytes = "P6\n" + QByteArray::number(image.width()) + " " +
                       QByteArray::number(image.height()) + "\n255\n";
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), 3 * image.width());
    return bytes;
}

inline bool writeBytes(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// The whole file, or a null array when it cannot be read.
inline QByteArray readBytes(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes("");
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return n < 0 ? QByteArray() : bytes;
}

inline bool exists(const QByteArray& path) {
    return ::access(path.constData(), F_OK) == 0;
}

// True when the file at `path` decodes to exactly `expected`.
inline bool holdsPicture(const QByteArray& path, const QImage& expected) {
    const QByteArray bytes = readBytes(path);
    if (bytes.isEmpty())
        return false;
    const QImage image = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB888);
    return !image.isNull() && image == expected;
}

} // namespace convert_tests
