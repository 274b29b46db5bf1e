/*
 * Converts clock text such as 1:02.5 to a count with Unit_Nano to the second and back, and turns a
 * codec name into an encoder name. StrToPTS answers -1 for text it cannot read, so a caller has to
 * check for that before using the count. FormatPTS also takes negative counts and rounds to the
 * digits asked for.
 */
#include "FFUtils.h"

#include "Qelfunction.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// ------------------------------------------------------------ time units ---
int64_t StrToPTS(const std::string& Text)
{
    // Up to three ':'-separated fields; the last may carry a fraction.
    std::vector<std::string> parts;
    std::string cur;
    for (char c : Text) {
        if (c == ':') {
            parts.push_back(cur);
            cur.clear();
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            cur += c;
        }
    }
    // Also pushes an empty last field, so empty text and a trailing ':' are refused below.
    parts.push_back(cur);
    if (parts.size() > 3)
        return -1;
    int64_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.empty())
            return -1;
        bool last = i + 1 == parts.size();
        size_t dot = p.find('.');
        if (dot != std::string::npos && !last)
            return -1;
        std::string whole = p.substr(0, dot);
        std::string frac = dot == std::string::npos ? std::string() : p.substr(dot + 1);
        if (whole.empty() && frac.empty())
            return -1;
        for (char c : whole + frac)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return -1;
        // Nine digits at most keep std::stoll from throwing out of range.
        if (whole.size() > 9)
            return -1;
        int64_t v = whole.empty() ? 0 : std::stoll(whole);
        if (i > 0 && v >= 60)  // minutes and seconds after an hour or minute field
            return -1;
        // For 1:02.5 the total goes 0, 1, 62 and then, scaled, 62 * Unit_Nano plus 5 * Unit_Nano /
        // 10.
        total = total * 60 + v;
        if (last) {
            total *= Unit_Nano;
            int64_t scale = Unit_Nano / 10;
            // Digits finer than one unit are dropped, not rounded.
            for (size_t k = 0; k < frac.size() && scale > 0; ++k, scale /= 10)
                total += (frac[k] - '0') * scale;
        }
    }
    return total;
}

std::string FormatPTS(int64_t PTS, int Decimals)
{
    Decimals = std::clamp(Decimals, 0, 6);
    bool negative = PTS < 0;
    // Negating PTS + 1 avoids the overflow that negating the smallest int64_t would cause.
    uint64_t v = negative ? static_cast<uint64_t>(-(PTS + 1)) + 1 : static_cast<uint64_t>(PTS);
    uint64_t unit = 1;
    for (int i = Decimals; i < 6; ++i)
        unit *= 10;
    // With 2 decimals unit is 10000, so 1235000 becomes 124; rounding before the split lets the
    // carry reach seconds, minutes and hours.
    v = (v + unit / 2) / unit;  // round to the digits shown
    uint64_t perSecond = static_cast<uint64_t>(Unit_Nano) / unit;
    uint64_t frac = v % perSecond;
    uint64_t secs = v / perSecond;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%s%02llu:%02llu:%02llu", negative ? "-" : "",
                          static_cast<unsigned long long>(secs / 3600),
                          static_cast<unsigned long long>(secs / 60 % 60),
                          static_cast<unsigned long long>(secs % 60));
    if (Decimals > 0)
        std::snprintf(buf + n, sizeof buf - n, ".%0*llu", Decimals, static_cast<unsigned long long>(frac));
    return buf;
}

// ---------------------------------------------------------- encoder names ---
std::string VideoEncoderCode(const std::string& CodecName)
{
    // A name FindVideoEncoder does not know is passed on in lower case.
    const TVideoEncoderInfo* encoder = FindVideoEncoder(CodecName);
    return encoder ? encoder->Encoder : LowerCase(CodecName);
}
