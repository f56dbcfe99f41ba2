// Writes the program's icon at one of the sizes of the hicolor icon theme, scaled from the one
// square picture the program carries, so that every size follows that picture.
//   vellotan_scale_icon SOURCE SIZE OUTPUT.png
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE SIZE OUTPUT.png\n", argv[0]);
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    const int size = std::atoi(argv[2]);
    if (source.isNull() || source.width() != source.height() || size <= 0) {
        std::fprintf(stderr, "%s: %s is no square picture, or %s is no size\n", argv[0], argv[1],
                     argv[2]);
        return 1;
    }
    const QImage icon = source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!icon.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
