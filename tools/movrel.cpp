// movrel: the engine's command-line tool. It uses only the engine's public
// header. One function per subcommand; main only dispatches.
#include "Movrel.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr int kFramesFrameRate = 25;

void Usage()
{
    std::fprintf(stderr,
                 "usage: movrel frames IN.gif OUTDIR\n"
                 "  frames  writes the composed picture of every frame as OUTDIR/0001.png, 0002.png, ...\n"
                 "          and prints per frame: index (0-based), left, top, width, height,\n"
                 "          delay (hundredths), disposal, video frames at 25 fps\n");
}

// movrel frames IN.gif OUTDIR
int CmdFrames(int argc, char** argv)
{
    if (argc != 4) {
        Usage();
        return 2;
    }
    const std::string input = argv[2];
    const QString outDir = QString::fromLocal8Bit(argv[3]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "movrel: cannot create the folder %s\n", argv[3]);
        return 1;
    }
    TGIFImage gif;
    gif.SetAnimate(false);
    gif.DrawOptions.Exclude(goAsync);
    gif.LoadFromFile(input);
    const std::vector<int> counts = GifVideoFrameCounts(&gif, kFramesFrameRate, 1.0);
    const TColor back = gif.GetBackgroundColorEx();
    for (int i = 0; i < gif.Images.Count(); ++i) {
        TBitmap* raw = nullptr;
        MakeSubImagePreviewBmp(&gif, i, back, raw);
        std::unique_ptr<TBitmap> bmp(raw);
        char name[32];
        std::snprintf(name, sizeof name, "%04d.png", i + 1);
        const QString path = QDir(outDir).filePath(QString::fromLatin1(name));
        if (!bmp->Image().save(path, "PNG")) {
            std::fprintf(stderr, "movrel: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
        TGIFSubImage* s = gif.Images[i];
        std::printf("%d %d %d %d %d %d %d %d\n", i, s->GetBounds(1), s->GetBounds(2), s->GetBounds(3),
                    s->GetBounds(4), s->DelayEx(), s->DisposalEx(), counts[static_cast<size_t>(i)]);
    }
    return 0;
}

struct TCommand {
    const char* Name;
    int (*Run)(int argc, char** argv);
};

const TCommand kCommands[] = {
    {"frames", CmdFrames},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        Usage();
        return 2;
    }
    for (const TCommand& c : kCommands) {
        if (std::strcmp(argv[1], c.Name) != 0)
            continue;
        try {
            return c.Run(argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "movrel: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "movrel: unknown command '%s'\n", argv[1]);
    Usage();
    return 2;
}
