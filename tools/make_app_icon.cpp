// Writes the program's icon in the hicolor sizes:
//   make_app_icon OUTDIR NAME
// makes OUTDIR/hicolor/NxN/apps/NAME.png for N = 16 ... 512 and
// OUTDIR/hicolor/scalable/apps/NAME.svg.
#include "AppIcon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

// Draws the icon afresh for each raster size, then writes the vector form from text. The first
// failure ends the run with status 1 and leaves the files already written in place.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_app_icon OUTDIR NAME\n");
        return 2;
    }
    // Must precede the QGuiApplication constructor, which picks the platform plugin; offscreen
    // lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // One arg(size) fills both %2 marks: 16 gives OUTDIR/hicolor/16x16/apps.
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
        QImageWriter writer(file, "png");
        // The writer opens its file only in write(), so the folder can still be made here; mkpath
        // also succeeds when it exists.
        if (!QDir().mkpath(dir) || !writer.write(DrawAppIcon(size))) {
            std::fprintf(stderr, "make_app_icon: cannot write %s: %s\n", qPrintable(file),
                         qPrintable(writer.errorString()));
            return 1;
        }
    }
    const QString dir = QStringLiteral("%1/hicolor/scalable/apps").arg(out);
    QFile svg(QStringLiteral("%1/%2.svg").arg(dir, name));
    const QByteArray text = AppIconSvg();
    // write() may only fill QFile's buffer, so flush() is needed to notice a full disk.
    if (!QDir().mkpath(dir) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) || svg.write(text) != text.size()
        || !svg.flush()) {
        std::fprintf(stderr, "make_app_icon: cannot write %s: %s\n", qPrintable(svg.fileName()),
                     qPrintable(svg.errorString()));
        return 1;
    }
    return 0;
}
