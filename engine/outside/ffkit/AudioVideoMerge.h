// TAudioVideoMerge: muxes a silent video with background music into one file.
//
// The video stream is copied packet by packet (no re-encoding); the music
// (any audio FFmpeg reads: MP3, WAV, WMA, ...) is decoded, resampled and
// encoded with the audio settings of VideoConfig. Audio streams the video
// already carries are dropped: the music takes their place. The output ends
// with the video.
//
// StartMerge runs synchronously on the calling thread. Progress (percent)
// goes to OnProgress; OnProgress may throw to cancel, in which case the
// exception leaves StartMerge after everything was released. A failure goes
// to OnError with a text and StartMerge returns false. In both cases no
// output file is left behind: the output is written under a temporary name
// beside OutputFile and renamed only when complete.
#pragma once

#include "MovrelRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TLog;

struct TAVMergeOption {
    std::string LibPath;                  // FFmpeg library folder (the libraries are linked in)
    std::string TempDir;                  // folder for temporary files
    std::string VideoFile;                // the silent video
    std::vector<std::string> AudioFiles;  // the music; the first file is used
    std::string OutputFile;
    std::string ShownFileName;            // the name errors give the output; empty: OutputFile
    TVideoOutputConfig VideoConfig;       // AudioCodec, AudioBitrate, SampleRate, Channels, Format
    bool MusicLoop = false;               // repeat the music to the video's length
    std::function<void(uint8_t Percent)> OnProgress;
    std::function<void(const std::string& Text)> OnError;
    TLog* Log = nullptr;                  // not owned; nullptr = no log
};

class TAudioVideoMerge {
public:
    TAudioVideoMerge() = default;
    ~TAudioVideoMerge() = default;
    TAudioVideoMerge(const TAudioVideoMerge&) = delete;
    TAudioVideoMerge& operator=(const TAudioVideoMerge&) = delete;

    void CopyAVMOption(const TAVMergeOption& Option) { FOption = Option; }
    const TAVMergeOption& Option() const { return FOption; }

    // True when OutputFile was written. False after a failure, which was
    // reported through OnError. Exceptions thrown by OnProgress pass through.
    bool StartMerge();

    // The encoder name used for AudioCodec in a container (muxer short name):
    // names of other encoding kits are mapped to FFmpeg's own, an empty name
    // gives the container's usual audio codec.
    static std::string AudioEncoderName(const std::string& AudioCodec, const std::string& MuxerName);

private:
    void Log(const std::string& Text) const;

    TAVMergeOption FOption;
};
