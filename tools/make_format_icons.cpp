// Writes the format icons the program's format list shows
// (resource/Video/avi.png, ...): one for each icon the engine's format table
// names, drawn by the program's own skin code, and the same drawn for screens
// of twice the pixel density (avi@2x.png, ...).
//
//   make_format_icons OUTDIR
#include "DefaultSkin.h"
#include "MovrelFormats.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QSet>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_format_icons OUTDIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    QSet<QString> written;
    for (int f = 0; f < VideoFormatCount; ++f) {
        const QString name = QLatin1String(ALL_VFS[f].Icon);
        if (name.isEmpty() || written.contains(name))
            continue; // formats may share an icon
        written.insert(name);
        for (int scale : {1, 2}) {
            const QImage icon = DrawSkinImage(QStringLiteral("TMainForm.Video.") + name, scale);
            const QString suffix = scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png");
            QSaveFile file(dir + QLatin1Char('/') + name + suffix);
            if (icon.isNull() || !file.open(QIODevice::WriteOnly) || !icon.save(&file, "PNG") || !file.commit()) {
                std::fprintf(stderr, "cannot write the %s icon\n", qPrintable(name));
                return 1;
            }
        }
    }
    return 0;
}
