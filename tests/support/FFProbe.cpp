/*
 * Runs ffprobe and ffmpeg as child processes and turns their output into values a test can
 * compare. ProbeVideo parses ffprobe's JSON into a ProbeResult, whose Video and Audio pick the
 * first stream of their kind. DecodeFramesRGB cuts ffmpeg's raw output into pictures, which
 * MeanAbsError can then compare in pairs.
 */
#include "FFProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <cmath>
#include <cstdlib>

// The pointer leads into Streams, so it is valid only while this result lives and its vector is
// unchanged; null means no such stream.
const ProbeStream* ProbeResult::Video() const
{
    for (const ProbeStream& s : Streams)
        if (s.CodecType == "video")
            return &s;
    return nullptr;
}

const ProbeStream* ProbeResult::Audio() const
{
    for (const ProbeStream& s : Streams)
        if (s.CodecType == "audio")
            return &s;
    return nullptr;
}

namespace {

// ffprobe writes rates as fractions: "30000/1001" gives about 29.97. A zero denominator, as in
// "0/0", gives 0 instead of a division by zero.
double ParseRate(const QString& Text)
{
    QStringList parts = Text.split('/');
    if (parts.size() != 2 || parts[1].toDouble() == 0)
        return 0;
    return parts[0].toDouble() / parts[1].toDouble();
}

// ffprobe writes some numbers as JSON strings and others as plain numbers, so both are accepted; a
// missing or unreadable value gives Default.
int64_t ToInt(const QJsonValue& v, int64_t Default = -1)
{
    if (v.isString()) {
        bool ok = false;
        qlonglong n = v.toString().toLongLong(&ok);
        return ok ? n : Default;
    }
    if (v.isDouble())
        return static_cast<int64_t>(v.toDouble());
    return Default;
}

} // namespace

ProbeResult ProbeVideo(const std::string& FileName)
{
    ProbeResult r;
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-show_format", "-show_streams", "-of", "json",
                        QString::fromStdString(FileName)});
    if (!p.waitForFinished(120000)) {
        r.Error = "ffprobe did not finish";
        return r;
    }
    QByteArray out = p.readAllStandardOutput();
    QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0) {
        r.Error = err.toStdString();
        return r;
    }
    QJsonObject root = QJsonDocument::fromJson(out).object();
    QJsonObject format = root.value("format").toObject();
    r.FormatName = format.value("format_name").toString().toStdString();
    r.Duration = format.value("duration").toString().toDouble();
    r.BitRate = ToInt(format.value("bit_rate"));
    r.Size = ToInt(format.value("size"), 0);
    for (const QJsonValue& sv : root.value("streams").toArray()) {
        QJsonObject s = sv.toObject();
        ProbeStream ps;
        ps.CodecType = s.value("codec_type").toString().toStdString();
        ps.CodecName = s.value("codec_name").toString().toStdString();
        ps.Width = s.value("width").toInt();
        ps.Height = s.value("height").toInt();
        ps.FrameRate = ParseRate(s.value("r_frame_rate").toString());
        ps.Frames = ToInt(s.value("nb_read_frames"));
        ps.BitRate = ToInt(s.value("bit_rate"));
        r.Streams.push_back(ps);
    }
    // Whatever ffprobe printed is kept even after exit code 0, so Error can hold text while Ok is
    // true.
    r.Error = err.toStdString();
    r.Ok = true;
    return r;
}

std::vector<std::vector<uint8_t>> DecodeFramesRGB(const std::string& FileName, int Width, int Height)
{
    std::vector<std::vector<uint8_t>> frames;
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(FileName), "-map", "0:v:0", "-f", "rawvideo",
                       "-pix_fmt", "rgb24", "-"});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return frames;
    QByteArray out = p.readAllStandardOutput();
    // Raw video has no frame markers, so Width and Height must be those of the decoded video: 4 x
    // 2 means a cut every 24 bytes.
    size_t frameSize = static_cast<size_t>(Width) * Height * 3;
    if (frameSize == 0)
        return frames;
    // An incomplete last frame is dropped: 60 bytes at 24 per frame give two frames.
    for (size_t off = 0; off + frameSize <= static_cast<size_t>(out.size()); off += frameSize)
        frames.emplace_back(reinterpret_cast<const uint8_t*>(out.constData()) + off,
                            reinterpret_cast<const uint8_t*>(out.constData()) + off + frameSize);
    return frames;
}

double MeanAbsError(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B)
{
    // Pictures that cannot be compared get a huge error, so a check against an upper limit fails.
    if (A.size() != B.size() || A.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < A.size(); ++i)
        sum += std::abs(static_cast<int>(A[i]) - static_cast<int>(B[i]));
    // For example {10, 20, 30} against {13, 20, 24} gives (3 + 0 + 6) / 3 = 3.
    return sum / static_cast<double>(A.size());
}
