// Picture quality and bit rate of every offered format at the three
// qualities: the generated fixtures (and any GIFs named on the command line)
// are converted by the engine, decoded with the FFmpeg libraries and
// compared frame by frame with the engine's own composed frames.
//
//   quality_bench [--size WxH] [--frames N] [--formats 4,9,...] [--keep DIR] [GIF...]
//     --keep DIR: write the GIFs and the videos into DIR and leave them there
//
// One line per fixture, format and quality: the task's bit rate, the video
// stream's, their ratio, the worst and mean frame PSNR, the 4:2:0 round
// trip's PSNR at the worst frame, "ok" when every frame reaches 30 dB or
// comes within 3 dB of its round trip ("below" when not), and whether the
// average rate stays within 15 % of the task's: "ok", "over" or "under";
// "-" for a single picture (no average) or a task at the 64 kbit/s floor of
// the suggested rates (a small input, which needs less).
#include "BatchRunner.h"
#include "FFUtils.h"
#include "QualityFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TInput {
    std::string Name;
    std::string File;
};

std::vector<int> ParseFormats(const std::string& Text)
{
    std::vector<int> out;
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find(',', start);
        if (end == std::string::npos)
            end = Text.size();
        out.push_back(std::atoi(Text.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int width = 240, height = 176, frames = 30;
    std::vector<int> formats(OfferedFormats().begin(), OfferedFormats().end());
    std::vector<TInput> inputs;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::string work = dir.path().toStdString() + "/";
    QDir().mkpath(QString::fromStdString(work + "temp"));
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
                std::fprintf(stderr, "bad size\n");
                return 2;
            }
        } else if (a == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--keep" && i + 1 < argc) {
            work = std::string(argv[++i]) + "/";
            QDir().mkpath(QString::fromStdString(work + "temp"));
        } else if (a == "--formats" && i + 1 < argc) {
            formats = ParseFormats(argv[++i]);
        } else {
            extra.push_back(a);
        }
    }
    for (const QualityFixture& f : QualityFixtures(width, height, frames)) {
        TInput in{f.Name, work + f.Name + ".gif"};
        std::string err;
        if (!WriteGif(in.File, f.Gif, &err)) {
            std::fprintf(stderr, "cannot write %s: %s\n", in.File.c_str(), err.c_str());
            return 1;
        }
        inputs.push_back(in);
    }
    for (const std::string& e : extra)
        inputs.push_back({QFileInfo(QString::fromStdString(e)).completeBaseName().toStdString(), e});

    static const char* const QualityNames[] = {"low", "middle", "high"};
    std::printf("%-22s %-5s %-6s %9s %9s %6s %8s %8s %8s  %-5s  %s\n", "input", "fmt", "qual", "target", "video",
                "ratio", "minPSNR", "mean", "4:2:0", "floor", "rate");
    int failures = 0;
    for (const TInput& in : inputs) {
        for (int format : formats) {
            if (format < 0 || format >= vfNone)
                continue;
            const TVideoOutputInfo& info = ALL_VFS[format];
            for (int q = vqLow; q <= vqHigh; ++q) {
                const std::string out =
                    work + in.Name + "_" + std::to_string(format) + "_" + QualityNames[q] + info.Ext;
                TConvertFlagV task = VideoTask(in.File, out, format);
                std::vector<QImage> reference = EngineFrames(task);
                if (reference.empty()) {
                    std::printf("%-22s cannot be read\n", in.Name.c_str());
                    break;
                }
                const int w = reference.front().width(), h = reference.front().height();
                task.VideoConfig.VideoBitrate = VBitrate(format, w, h, task.VideoConfig.FrameRate, static_cast<TVQuality>(q));
                QFile::remove(QString::fromStdString(out));
                const std::string error = ConvertAlone(task, work + "temp/");
                QualityReport r;
                if (error.empty())
                    r = CompareWithReference(out, reference);
                else
                    r.Error = error;
                if (!r.Ok) {
                    std::printf("%-22s %-5d %-6s failed: %s\n", in.Name.c_str(), format, QualityNames[q],
                                r.Error.c_str());
                    ++failures;
                    continue;
                }
                const double target = task.VideoConfig.VideoBitrate;
                const double ratio = r.BitRate / target;
                const char* rate = r.Frames <= 1 || target <= 64000 ? "-"
                                   : ratio > 1.15                   ? "over"
                                   : ratio < 0.85                   ? "under"
                                                                    : "ok";
                std::printf("%-22s %-5d %-6s %8.0fk %8.0fk %5.0f%% %8.2f %8.2f %8.2f  %-5s  %s\n", in.Name.c_str(),
                            format, QualityNames[q], target / 1000, r.BitRate / 1000, 100 * ratio, r.MinPsnr,
                            r.MeanPsnr, r.BoundAtWorst, r.WorstMargin >= 0 ? "ok" : "below", rate);
                std::fflush(stdout);
            }
        }
    }
    return failures ? 1 : 0;
}
