/*
 * Gathers the version texts a front end can print, with LibVersion turning the packed integer of
 * each FFmpeg library into readable numbers for LibraryVersions to join into one entry.
 */
#include "MovrelVersion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <gif_lib.h>

#include <QtGlobal>

namespace {

// FFmpeg packs a version as major << 16 | minor << 8 | micro, so 3876196 for libavcodec gives
// "libavcodec 59.37.100".
std::string LibVersion(const char* Name, unsigned Version)
{
    return std::string(Name) + " " + std::to_string(AV_VERSION_MAJOR(Version)) + "."
           + std::to_string(AV_VERSION_MINOR(Version)) + "." + std::to_string(AV_VERSION_MICRO(Version));
}

} // namespace

std::string MovrelVersion()
{
    return MOVREL_VERSION;
}

std::vector<std::pair<std::string, std::string>> LibraryVersions()
{
    const std::string ffmpeg = std::string(av_version_info()) + " (" + LibVersion("libavcodec", avcodec_version())
                               + ", " + LibVersion("libavformat", avformat_version()) + ", "
                               + LibVersion("libavutil", avutil_version()) + ", "
                               + LibVersion("libswscale", swscale_version()) + ", "
                               + LibVersion("libswresample", swresample_version()) + ")";
    // Macros of the giflib header used for the build, so replacing the shared library alone leaves
    // this text unchanged.
    const std::string giflib = std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "."
                               + std::to_string(GIFLIB_RELEASE);
    return {{"FFmpeg", ffmpeg}, {"giflib", giflib}, {"Qt", qVersion()}};
}
