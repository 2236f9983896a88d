// Pictures of a virtual X display for the studio's screenshots:
//   x_picture backdrop PICTURE   a window under everything else showing the picture scaled over
//                                the whole screen (a stand-in desktop); runs until killed
//   x_picture grab OUT.png       writes what the screen shows now (compositor's blend included)
//   x_picture brightness PNG X Y W H   prints the mean grey level (0-255) of that part of a picture
//   x_picture darkrun PNG        prints the longest row of near-black pixels (every channel at
//                                most 24) side by side, as "LENGTH X Y" (where it starts)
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
    if (argc == 3 && std::strcmp(argv[1], "darkrun") == 0) {
        const QImage picture = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
        if (picture.isNull()) {
            std::fprintf(stderr, "x_picture: cannot read %s\n", argv[2]);
            return 1;
        }
        int longest = 0, atX = 0, atY = 0;
        for (int y = 0; y < picture.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            int run = 0;
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = row[x];
                run = qRed(p) <= 24 && qGreen(p) <= 24 && qBlue(p) <= 24 ? run + 1 : 0;
                if (run > longest) longest = run, atX = x - run + 1, atY = y;
            }
        }
        std::printf("%d %d %d\n", longest, atX, atY);
        return 0;
    }
    if (argc != 3 || (std::strcmp(argv[1], "backdrop") != 0 && std::strcmp(argv[1], "grab") != 0)) {
        std::fprintf(stderr,
                     "usage: x_picture backdrop PICTURE | grab OUT.png | brightness PNG X Y W H | darkrun PNG\n");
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
