// TGif2Video, image sequence.
#include "Gif2Video.h"

#include "GDIPlus.h"
#include "Gdiputils.h"
#include "PNGImage.h"
#include "Qelfunction.h"
#include "Qelgraphics.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <future>
#include <thread>

// ======================================================== image sequence ===
// Every visible frame is composed on the canvas and written as one numbered
// picture. Composing is sequential; encoding and writing the finished
// pictures runs on a few helper threads (copies of the canvas, a bounded
// number in flight), while file names, the order of the progress reports and
// the cancel point stay those of the one-by-one loop. With a custom-draw hook
// every picture is written on the worker thread itself, so the hook is only
// ever called there.

namespace {

// Temporary folder of the batch, or the system's when the batch names none.
std::string TempFolderOf(const TConfigFlagV& Config)
{
    if (!Config.TempDir.empty())
        return IncludeTrailingPathDelimiter(Config.TempDir);
    return IncludeTrailingPathDelimiter(QDir::tempPath().toStdString());
}

// Removes a temporary file when it goes out of scope.
struct TempFileGuard {
    std::string Name;
    ~TempFileGuard()
    {
        if (!Name.empty())
            std::remove(Name.c_str());
    }
};

void WriteStreamToFile(const QByteArray& Stream, const std::string& FileName)
{
    // Beside the file and renamed over it when complete (QSaveFile).
    QSaveFile file(QString::fromStdString(FileName));
    if (!file.open(QIODevice::WriteOnly))
        RaiseError("Cannot create the file:\n" + FileName + "\n" + file.errorString().toStdString());
    const bool ok = file.write(Stream) == Stream.size() && file.flush() && file.error() == QFileDevice::NoError
                    && file.commit();
    if (!ok)
        RaiseError("Cannot write the file:\n" + FileName + "\n" + file.errorString().toStdString());
}

} // namespace

void Bitmap2Png3(const TBitmap* Bmp, const TBitmap* Mask, QByteArray& Stream)
{
    TPNGObject png;
    png.Assign(Bmp);
    png.CreateAlpha();
    if (Mask && !Mask->Empty()) {
        std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(Mask->Height()),
                                               std::vector<uint8_t>(static_cast<size_t>(Mask->Width()), 0));
        ExtractBmpBit1(Mask, rows);
        const int h = std::min(Mask->Height(), png.Height());
        const int w = std::min(Mask->Width(), png.Width());
        for (int y = 0; y < h; ++y) {
            uint8_t* alpha = png.AlphaScanline(y);
            const std::vector<uint8_t>& row = rows[static_cast<size_t>(y)];
            for (int x = 0; x < w; ++x)
                if (row[static_cast<size_t>(x)] == 1)
                    alpha[x] = 0;
        }
    }
    png.SaveToStream(Stream);
}

void TGif2Video::ComposeSubImage(TBitmap* Canvas, TBitmap* CanvasMask, int Index)
{
    TGIFSubImage* s = Gif->Images[Index];
    OnUIThread([s] { s->GetBitmap(); });
    std::unique_ptr<TBitmap> frame(MakeCopySubBitmap(s, false));
    std::unique_ptr<TBitmap> mask;
    OnUIThread([&] { mask.reset(MakeCopySubMask(s)); });
    TCanvasLocker lock(Canvas);
    DrawSubImage(Canvas, CanvasMask, frame.get(), mask.get(), s);
}

void TGif2Video::WriteSubImageFile(const TBitmap* Canvas, const TBitmap* CanvasMask, int Index,
                                   const std::string& FileName)
{
    const uint8_t format = ConvertFlag.ImageFormat;
    QByteArray stream;
    if (format == itPNG) {
        Bitmap2Png3(Canvas, CanvasMask, stream);
    } else {
        std::unique_ptr<TBitmap> copy(ScanLineCopyBmpBit24(Canvas));
        QBuffer buffer(&stream);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "bmp");
        if (!writer.write(copy->Image()))
            RaiseError("Cannot make the picture of frame " + std::to_string(Index + 1));
    }
    if (ConfigFlag.OnCustomDraw || (format != itBMP && format != itPNG))
        GPDrawImageToFile(stream, FileName, Canvas->Width(), Canvas->Height(), Index);
    else
        WriteStreamToFile(stream, FileName);
}

void TGif2Video::SaveSubImageFile(TBitmap* Canvas, TBitmap* CanvasMask, int Index, const std::string& FileName)
{
    ComposeSubImage(Canvas, CanvasMask, Index);
    WriteSubImageFile(Canvas, CanvasMask, Index, FileName);
    TGIFSubImage* s = Gif->Images[Index];
    if (s->DisposalEx() == 2)
        ClearBackup(Canvas, CanvasMask, s->GetBoundsRect());
}

void TGif2Video::GPDrawImageToFile(const QByteArray& Stream, const std::string& FileName, int Width, int Height,
                                   int Index)
{
    TempFileGuard temp;
    std::unique_ptr<TGPImage> source;
    if (ConvertFlag.ImageFormat == itPNG) {
        // The PNG goes through a file so its alpha channel reaches the drawing surface.
        temp.Name = TempFolderOf(ConfigFlag) + CreateNewGUID() + ".png";
        WriteStreamToFile(Stream, temp.Name);
        source = TGPImage::FromFile(temp.Name);
    } else {
        source = TGPImage::FromMemory(reinterpret_cast<const uint8_t*>(Stream.constData()),
                                      static_cast<size_t>(Stream.size()));
    }
    DrawAndSavePicture(source.get(), FileName, Width, Height, Index, Gif ? Gif->Images.Count() : 1);
}

void TGif2Video::ConvertToImageSerial()
{
    const std::string folder = BeginImageSerial();
    const std::string ext = ImageSerialExt(ConvertFlag.ImageFormat);
    CreateGifObj();
    InitGifBackup();

    const int count = Gif->Images.Count();
    const int digits = static_cast<int>(std::floor(std::log10(static_cast<double>(count)))) + 1;
    const std::string pattern = "%." + std::to_string(digits) + "d%s";
    auto fileName = [&](int Number) {
        char buf[64];
        std::snprintf(buf, sizeof buf, pattern.c_str(), Number, ext.c_str());
        std::string name = folder + ConvertFlag.ImagePrefix + buf;
        CheckPictureName(name);
        return name;
    };

    // Pictures being written, oldest first, each under a name of its own;
    // in frame order each is renamed to its number, logged and reported. A
    // cancel (raised by a report) or a failure so stops after the current
    // picture: the ones still in flight are never renamed, and their files
    // are removed once their writers are done.
    struct Pending {
        int Index;
        std::string Name;
        std::string Part;
        std::future<void> Done;
    };
    std::deque<Pending> pending;
    struct PendingSweeper {
        std::deque<Pending>& List;
        ~PendingSweeper()
        {
            for (Pending& p : List) {
                if (p.Done.valid())
                    p.Done.wait();
                std::remove(p.Part.c_str());
            }
        }
    } sweeper{pending};
    const bool inPlace = static_cast<bool>(ConfigFlag.OnCustomDraw);
    const size_t inFlight = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 16);
    int lastPercent = -1;
    auto finish = [&](int Index) {
        LogOut("SaveSubImageFile over: Index " + std::to_string(Index));
        lastPercent = static_cast<int>(RoundHalfEven((Index + 1) / static_cast<double>(count) * 100.0));
        PostProgressMessage(static_cast<uint8_t>(lastPercent));
    };
    auto finishOldest = [&] {
        Pending& p = pending.front();
        p.Done.get();   // an exception of the writer comes out here
        std::string error;
        if (!CommitPartFile(p.Part, p.Name, &error))
            RaiseError("Cannot create the file:\n" + p.Name + "\n" + error);
        const int index = p.Index;
        pending.pop_front();
        finish(index);
    };

    // Frames are prepared a batch ahead: the GIF component's part (GetBitmap
    // and the mask copy) in one call on the UI thread for the whole batch
    // instead of two round trips per frame, the 24-bit frame copies on helper
    // threads. Composing itself stays in frame order on this thread.
    constexpr int kBatch = 32;
    int batchFrom = 0, batchTo = 0;
    std::vector<std::unique_ptr<TBitmap>> batchMasks;
    std::vector<std::future<std::unique_ptr<TBitmap>>> batchBitmaps;
    auto prepare = [&](int From) {
        batchBitmaps.clear();
        batchMasks.clear();
        batchFrom = From;
        batchTo = std::min(count, From + kBatch);
        batchMasks.resize(static_cast<size_t>(batchTo - batchFrom));
        auto componentWork = [&] {
            for (int j = batchFrom; j < batchTo; ++j) {
                TGIFSubImage* f = Gif->Images[j];
                if (f->Width() == 0 || f->Height() == 0)
                    continue;
                f->GetBitmap();
                batchMasks[static_cast<size_t>(j - batchFrom)].reset(MakeCopySubMask(f));
            }
        };
        OnUIThread(componentWork);
        for (int j = batchFrom; j < batchTo; ++j) {
            TGIFSubImage* f = Gif->Images[j];
            batchBitmaps.push_back(std::async(std::launch::async, [f] {
                return std::unique_ptr<TBitmap>(f->Width() && f->Height() ? MakeCopySubBitmap(f, false) : nullptr);
            }));
        }
    };

    for (int i = 0; i < count; ++i) {
        TGIFSubImage* s = Gif->Images[i];
        if (s->Width() == 0 || s->Height() == 0)
            continue;
        const std::string name = fileName(i + 1);
        if (inPlace) {
            SaveSubImageFile(Backup, BackupMask, i, name);
            finish(i);
            continue;
        }
        if (i >= batchTo)
            prepare(i);
        {
            const size_t k = static_cast<size_t>(i - batchFrom);
            std::unique_ptr<TBitmap> frame = batchBitmaps[k].get();
            TCanvasLocker lock(Backup);
            DrawSubImage(Backup, BackupMask, frame.get(), batchMasks[k].get(), s);
        }
        std::shared_ptr<TBitmap> canvas(ScanLineCopyBmpBit24(Backup));
        std::shared_ptr<TBitmap> mask(CopyBitmapMask(BackupMask, BackupMask->Width(), BackupMask->Height()));
        const std::string part = PartFileName(name);
        pending.push_back({i, name, part, std::async(std::launch::async, [this, canvas, mask, i, part] {
                               WriteSubImageFile(canvas.get(), mask.get(), i, part);
                           })});
        if (s->DisposalEx() == 2)
            ClearBackup(Backup, BackupMask, s->GetBoundsRect());
        while (pending.size() >= inFlight)
            finishOldest();
    }
    while (!pending.empty())
        finishOldest();
    // The task is complete even when its last frames were empty.
    if (lastPercent != 100)
        PostProgressMessage(100);
    PostSuccessMessage();
}
