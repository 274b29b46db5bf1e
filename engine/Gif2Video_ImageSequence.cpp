// TGif2Video, image sequence.
#include "Gif2Video.h"

#include "GDIPlus.h"
#include "Gdiputils.h"
#include "PNGImage.h"
#include "Qelfunction.h"
#include "Qelgraphics.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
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

// Compression of the pictures of a sequence: about the size of zlib's
// default level, at a fraction of its time (libdeflate).
constexpr int kSequencePngLevel = 6;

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

} // namespace

void Bitmap2Png3(const TBitmap* Bmp, const TBitmap* Mask, QByteArray& Stream)
{
    if (Bmp && !Bmp->Empty() && Bmp->PixelFormat() == pf24bit) {
        // The canvas: straight from its pixels and mask, no copies on the way.
        const QByteArray png = EncodePngMasked(Bmp, Mask, kSequencePngLevel);
        if (png.isEmpty())
            RaiseError("Cannot write the PNG picture");
        Stream.append(png);
        return;
    }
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
    DrawFramePixels(Canvas, CanvasMask, Index, false);
}

QByteArray TGif2Video::EncodeSubImage(const TBitmap* Canvas, const TBitmap* CanvasMask, int Index)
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
        return GPDrawImage(stream, Canvas->Width(), Canvas->Height(), Index);
    return stream;
}

void TGif2Video::WriteSubImageFile(const TBitmap* Canvas, const TBitmap* CanvasMask, int Index,
                                   const std::string& FileName)
{
    const QByteArray picture = EncodeSubImage(Canvas, CanvasMask, Index);
    WriteWholeFile(FileName, picture.constData(), static_cast<size_t>(picture.size()));
}

void TGif2Video::SaveSubImageFile(TBitmap* Canvas, TBitmap* CanvasMask, int Index, const std::string& FileName)
{
    ComposeSubImage(Canvas, CanvasMask, Index);
    WriteSubImageFile(Canvas, CanvasMask, Index, FileName);
    TGIFSubImage* s = Gif->Images[Index];
    if (s->DisposalEx() == 2)
        ClearBackup(Canvas, CanvasMask, s->GetBoundsRect());
}

QByteArray TGif2Video::GPDrawImage(const QByteArray& Stream, int Width, int Height, int Index)
{
    TempFileGuard temp;
    std::unique_ptr<TGPImage> source;
    if (ConvertFlag.ImageFormat == itPNG) {
        // The PNG goes through a file so its alpha channel reaches the drawing surface.
        temp.Name = TempFolderOf(ConfigFlag) + CreateNewGUID() + ".png";
        WriteWholeFile(temp.Name, Stream.constData(), static_cast<size_t>(Stream.size()));
        source = TGPImage::FromFile(temp.Name);
    } else {
        source = TGPImage::FromMemory(reinterpret_cast<const uint8_t*>(Stream.constData()),
                                      static_cast<size_t>(Stream.size()));
    }
    return DrawPicture(source.get(), Width, Height, Index, Gif ? Gif->Images.Count() : 1);
}

namespace {

// A fixed set of threads that run the jobs handed to them in order of
// arrival. Jobs not yet started when the set is destroyed are dropped.
class TWriterPool {
public:
    explicit TWriterPool(size_t Threads)
    {
        for (size_t i = 0; i < Threads; ++i) {
            try {
                FThreads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;   // fewer threads; with none, Run does the job itself
            }
        }
    }
    ~TWriterPool()
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FStop = true;
            FJobs.clear();
        }
        FCond.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }
    std::future<void> Run(std::function<void()> Job)
    {
        std::packaged_task<void()> task(std::move(Job));
        std::future<void> done = task.get_future();
        if (FThreads.empty()) {
            task();
            return done;
        }
        {
            std::lock_guard<std::mutex> g(FLock);
            FJobs.push_back(std::move(task));
        }
        FCond.notify_one();
        return done;
    }

private:
    void Work()
    {
        for (;;) {
            std::packaged_task<void()> job;
            {
                std::unique_lock<std::mutex> lk(FLock);
                FCond.wait(lk, [this] { return FStop || !FJobs.empty(); });
                if (FStop)
                    return;
                job = std::move(FJobs.front());
                FJobs.pop_front();
            }
            job();
        }
    }

    std::mutex FLock;
    std::condition_variable FCond;
    std::deque<std::packaged_task<void()>> FJobs;
    bool FStop = false;
    std::vector<std::thread> FThreads;
};

// A composed picture handed to a writer: the canvas and its mask.
struct TComposed {
    std::unique_ptr<TBitmap> Canvas, Mask;
};

void CopyPixels(const TBitmap* Src, TBitmap* Dest)
{
    std::memcpy(Dest->Image().bits(), Src->Image().constBits(), static_cast<size_t>(Src->Image().sizeInBytes()));
}

} // namespace

void TGif2Video::ConvertToImageSerial()
{
    const std::string folder = BeginImageSerial();
    const std::string ext = ImageSerialExt(ConvertFlag.ImageFormat);
    CreateGifObj();
    InitGifBackup();

    const int count = Gif->Images.Count();
    // A GIF whose frames all lack a picture (zero width or height) would
    // write nothing: that is a failure, not a task done.
    bool anyPicture = false;
    for (int i = 0; i < count && !anyPicture; ++i)
        anyPicture = !Gif->Images[i]->Empty();
    if (!anyPicture) {
        const std::string text = "No frame to convert in " + ConvertFlag.SourceFile;
        LogOut(text);
        RaiseError(text);
    }
    const int digits = static_cast<int>(std::floor(std::log10(static_cast<double>(count)))) + 1;
    const std::string pattern = "%." + std::to_string(digits) + "d%s";
    auto fileName = [&](int Number) {
        char buf[64];
        std::snprintf(buf, sizeof buf, pattern.c_str(), Number, ext.c_str());
        std::string name = folder + ConvertFlag.ImagePrefix + buf;
        CheckPictureName(name);
        return name;
    };

    int lastPercent = -1;
    auto finish = [&](int Index) {
        LogOut("SaveSubImageFile over: Index " + std::to_string(Index));
        lastPercent = static_cast<int>(RoundHalfEven((Index + 1) / static_cast<double>(count) * 100.0));
        PostProgressMessage(static_cast<uint8_t>(lastPercent));
    };

    if (ConfigFlag.OnCustomDraw) {
        // The hook is only ever called on this thread: one picture after the other.
        for (int i = 0; i < count; ++i) {
            if (Gif->Images[i]->Empty())
                continue;
            SaveSubImageFile(Backup, BackupMask, i, fileName(i + 1));
            finish(i);
        }
    } else {
        // Composing stays in frame order on this thread; encoding and writing
        // the finished pictures runs on a few writer threads. The pictures in
        // flight are copies of the canvas and its mask, reused, bounded in
        // number and in memory; file names, the order of the progress reports
        // and the cancel point stay those of the one-by-one loop.
        // As many writers as the task's share of the machine allows.
        const size_t writers =
            std::clamp<size_t>(Task.Threads > 0 ? size_t(Task.Threads) : std::thread::hardware_concurrency(), 1, 8);
        const int64_t pictureBytes = int64_t(Backup->Image().sizeInBytes()) + BackupMask->Image().sizeInBytes();
        const size_t byMemory = static_cast<size_t>(std::max<int64_t>((int64_t(48) << 20) / pictureBytes, 1));
        const size_t inFlight = std::clamp<size_t>(std::min(writers + 2, byMemory), 1, 16);
        // Each picture is written under a name of its own and renamed to its
        // number in frame order. A cancel (raised by a report) or a failure
        // so stops after the current picture: the ones still in flight are
        // never renamed, and their files are removed once their writers are done.
        // The part files are held (locked) from their making to their
        // renaming; those never renamed are removed with their holders.
        struct Pending {
            int Index;
            std::string Name;
            std::unique_ptr<TPartFile> Part;
            std::unique_ptr<TComposed> Picture;
            std::future<void> Done;
        };
        std::deque<Pending> pending;
        struct PendingSweeper {
            std::deque<Pending>& List;
            ~PendingSweeper()
            {
                for (Pending& p : List)
                    if (p.Done.valid())
                        p.Done.wait();
                List.clear();
            }
        } sweeper{pending};
        std::vector<std::unique_ptr<TComposed>> spare;
        TWriterPool pool(std::min(writers, inFlight));   // ends (its writers done) before the sweeper
        auto finishOldest = [&] {
            Pending& p = pending.front();
            p.Done.get();   // an exception of the writer comes out here
            std::string error;
            if (!p.Part->Commit(&error))
                RaiseError("Cannot create the file:\n" + p.Name + "\n" + error);
            const int index = p.Index;
            spare.push_back(std::move(p.Picture));
            pending.pop_front();
            finish(index);
        };
        for (int i = 0; i < count; ++i) {
            TGIFSubImage* s = Gif->Images[i];
            if (s->Empty())
                continue;
            DrawFramePixels(Backup, BackupMask, i, false);
            std::unique_ptr<TComposed> picture;
            if (!spare.empty()) {
                picture = std::move(spare.back());
                spare.pop_back();
            } else {
                picture = std::make_unique<TComposed>();
                picture->Canvas = std::make_unique<TBitmap>(Backup->Width(), Backup->Height(), pf24bit, false);
                picture->Mask = std::make_unique<TBitmap>(Backup->Width(), Backup->Height(), pf1bit, false);
            }
            CopyPixels(Backup, picture->Canvas.get());
            CopyPixels(BackupMask, picture->Mask.get());
            const TBitmap* canvas = picture->Canvas.get();
            const TBitmap* mask = picture->Mask.get();
            const std::string name = fileName(i + 1);
            auto part = std::make_unique<TPartFile>(name);
            TPartFile* file = part.get();
            std::future<void> done = pool.Run([this, canvas, mask, i, file] {
                const QByteArray picture = EncodeSubImage(canvas, mask, i);
                file->Write(picture.constData(), static_cast<size_t>(picture.size()));
            });
            pending.push_back({i, name, std::move(part), std::move(picture), std::move(done)});
            if (s->DisposalEx() == 2)
                ClearBackup(Backup, BackupMask, s->GetBoundsRect());
            while (pending.size() >= inFlight)
                finishOldest();
        }
        while (!pending.empty())
            finishOldest();
    }
    // The task is complete even when its last frames were empty.
    if (lastPercent != 100)
        PostProgressMessage(100);
    PostSuccessMessage();
}
