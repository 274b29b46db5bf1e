/*
 * Checks that the timestamps in an MPEG program stream belong to the pictures they are attached
 * to. The file is first split into packets, joining the video payloads into one elementary stream;
 * that stream is then scanned for pictures and their presentation order. Finally each timed packet
 * is matched with the first picture starting in it, and its time is compared with that picture's
 * place. Packets and pictures are linked by byte offsets in the joined stream.
 */
#include "ProgramStream.h"

#include <QFile>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

struct TPes {
    size_t Begin = 0;             // payload range in the video elementary stream
    size_t End = 0;
    bool HasPts = false;
    int64_t Pts = 0;              // 90 kHz
};

struct TPicture {
    size_t AccessUnit = 0;        // where its access unit starts in the stream
    int Display = 0;              // index in presentation order
};

// The 33 bits are spread over five bytes as 3, 15 and 15 bits, each group followed by a marker bit
// that is shifted out. The bytes 21 00 05 BF 21 (hex) give 65536 + 24448 + 16 = 90000, one second.
int64_t ReadTimestamp(const uint8_t* p)
{
    return (int64_t(p[0] >> 1 & 7) << 30) | (int64_t(p[1]) << 22) | (int64_t(p[2] >> 1) << 15) |
           (int64_t(p[3]) << 7) | (p[4] >> 1);
}

} // namespace

ProgramStreamCheck CheckProgramStreamTimestamps(const std::string& FileName, double FrameRate)
{
    ProgramStreamCheck r;
    QFile file(QString::fromStdString(FileName));
    if (!file.open(QIODevice::ReadOnly)) {
        r.Error = "cannot open " + FileName;
        return r;
    }
    const QByteArray all = file.readAll();
    const auto* d = reinterpret_cast<const uint8_t*>(all.constData());
    const size_t n = static_cast<size_t>(all.size());

    // ---- demultiplex: the video stream's bytes and its PES packets
    std::vector<uint8_t> es;
    std::vector<TPes> packets;
    size_t i = 0;
    while (i + 4 <= n) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) {
            r.Error = "lost packet sync at byte " + std::to_string(i);
            return r;
        }
        const uint8_t id = d[i + 3];
        if (id == 0xB9) {  // end of the program stream
            i += 4;
            continue;
        }
        if (id == 0xBA) {  // pack header, MPEG-2 or MPEG-1
            if (i + 14 > n)
                break;
            // An MPEG-2 pack header has 14 bytes plus the stuffing counted in the low three bits
            // of its last byte; the MPEG-1 one has 12.
            i += (d[i + 4] & 0xC0) == 0x40 ? 14 + (d[i + 13] & 7) : 12;
            continue;
        }
        if (i + 6 > n)
            break;
        const size_t length = size_t(d[i + 4]) << 8 | d[i + 5];
        // The length counts the bytes after the six of start code and length, so 2028 puts the
        // next packet 2034 bytes on. Packets other than video are skipped by it.
        const size_t end = i + 6 + length;
        if (end > n) {
            r.Error = "packet cut off at byte " + std::to_string(i);
            return r;
        }
        if (id >= 0xE0 && id <= 0xEF) {
            TPes pes;
            size_t payload = i + 6;
            if ((d[payload] & 0xC0) == 0x80) {  // MPEG-2 PES header
                const uint8_t flags = d[payload + 1];
                if (flags & 0x80) {
                    pes.HasPts = true;
                    pes.Pts = ReadTimestamp(d + payload + 3);
                }
                // Three fixed bytes come before the optional fields, whose total size is in the
                // third: with 5 bytes for a PTS the video data starts 8 bytes in.
                payload += 3 + d[payload + 2];
            } else {
                r.Error = "MPEG-1 packet headers are not read";
                return r;
            }
            pes.Begin = es.size();
            // Joining the payloads first lets the scan below find start codes that are split
            // between two packets.
            es.insert(es.end(), d + payload, d + end);
            pes.End = es.size();
            packets.push_back(pes);
        }
        i = end;
    }

    // ---- pictures: where each access unit starts (its sequence or GOP
    // header when one comes first) and its place in presentation order
    std::vector<TPicture> pictures;
    long pendingStart = -1;
    int gopBase = 0, seen = 0;
    for (size_t k = 0; k + 5 < es.size(); ++k) {
        if (es[k] != 0 || es[k + 1] != 0 || es[k + 2] != 1)
            continue;
        const uint8_t code = es[k + 3];
        if (code == 0xB3 || code == 0xB8) {
            // Only the first header counts, so a sequence header followed by a GOP header starts
            // the access unit at the sequence header.
            if (pendingStart < 0)
                pendingStart = static_cast<long>(k);
            if (code == 0xB8)
                gopBase = seen;
        } else if (code == 0x00) {
            // Ten bits: all of the first byte and the top two of the next, so 0x01 0x40 gives 4 +
            // 1 = 5.
            const int temporal = es[k + 4] << 2 | es[k + 5] >> 6;
            pictures.push_back({pendingStart >= 0 ? static_cast<size_t>(pendingStart) : k, gopBase + temporal});
            pendingStart = -1;
            ++seen;
        }
    }
    r.Pictures = static_cast<int>(pictures.size());

    // ---- each timed packet against the first access unit starting in it
    const double frame = 90000.0 / FrameRate;
    std::map<int64_t, int> offsets;  // PTS - display x frame, the common one is the stream's start
    struct TTimed {
        int Packet;
        int64_t Pts;
        int Display;
    };
    std::vector<TTimed> timed;
    size_t p = 0;
    for (size_t k = 0; k < packets.size(); ++k) {
        if (!packets[k].HasPts)
            continue;
        ++r.TimedPackets;
        // Packets and pictures are both in stream order, so p never has to go back.
        while (p < pictures.size() && pictures[p].AccessUnit < packets[k].Begin)
            ++p;
        if (p >= pictures.size() || pictures[p].AccessUnit >= packets[k].End) {
            r.Mismatches.push_back("PES " + std::to_string(k) + ": has a PTS but no picture starts in it");
            continue;
        }
        timed.push_back({static_cast<int>(k), packets[k].Pts, pictures[p].Display});
        // Each packet votes for a start time. At 25 frames per second a frame is 3600 ticks, so
        // PTS 52200 on display 2 votes for 45000.
        ++offsets[packets[k].Pts - std::llround(pictures[p].Display * frame)];
    }
    int64_t start = 0;
    int best = 0;
    // Taking the commonest offset keeps a few wrong timestamps from shifting the reference; on a
    // tie the lowest wins, as the map is sorted.
    for (const auto& [offset, count] : offsets)
        if (count > best) {
            best = count;
            start = offset;
        }
    for (const TTimed& t : timed) {
        // With start 45000, PTS 55800 is (55800 - 45000) / 3600 = picture 3. The tolerance of 0.01
        // frame absorbs rounding to whole ticks.
        const double shown = (t.Pts - start) / frame;
        if (std::fabs(shown - t.Display) > 0.01) {
            char line[160];
            std::snprintf(line, sizeof line, "PES %d: PTS %.3f s is picture %.2f's, its first picture is %d",
                          t.Packet, t.Pts / 90000.0, shown, t.Display);
            r.Mismatches.push_back(line);
        }
    }
    // Ok means the check ran to its end; timestamps that disagree are found in Mismatches.
    r.Ok = true;
    return r;
}
