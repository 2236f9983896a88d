// Pictures of a virtual X display for the studio's screenshots:
//   x_picture backdrop PICTURE   a window under everything else showing the picture scaled over
//                                the whole screen (a stand-in desktop); runs until killed
//   x_picture grab OUT.png       writes what the screen shows now (compositor's blend included)
//   x_picture brightness PNG X Y W H   prints the mean grey level (0-255) of that part of a picture
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "brightness") == 0) {
        const QImage picture(QString::fromLocal8Bit(argv[2]));
        const QRect part =
            QRect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])) & picture.rect();
        if (picture.isNull() || part.isEmpty()) {
            std::fprintf(stderr, "x_picture: nothing to measure in %s\n", argv[2]);
            return 1;
        }
        double sum = 0;
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x) sum += qGray(picture.pixel(x, y));
        std::printf("%.0f\n", sum / (double(part.width()) * part.height()));
        return 0;
    }
    if (argc != 3 || (std::strcmp(argv[1], "backdrop") != 0 && std::strcmp(argv[1], "grab") != 0)) {
        std::fprintf(stderr, "usage: x_picture backdrop PICTURE | grab OUT.png | brightness PNG X Y W H\n");
        return 2;
    }
    QApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "x_picture: no screen\n");
        return 1;
    }
    if (std::strcmp(argv[1], "grab") == 0) {
        const QPixmap shot = screen->grabWindow(0);
        if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "x_picture: could not write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    const QImage picture(QString::fromLocal8Bit(argv[2]));
    if (picture.isNull()) {
        std::fprintf(stderr, "x_picture: cannot read %s\n", argv[2]);
        return 1;
    }
    QLabel desk;
    desk.setWindowTitle("x_picture backdrop");
    desk.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    desk.setGeometry(screen->geometry());
    desk.setPixmap(QPixmap::fromImage(picture.scaled(screen->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    desk.show();
    return QApplication::exec();
}
