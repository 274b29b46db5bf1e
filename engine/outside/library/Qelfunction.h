// The function library's general routines: errors, files, names, progress
// arithmetic.
#pragma once

#include "MovrelExport.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

class QFile;

// The exception every layer raises for an error a user must see: it carries
// one message text (UTF-8).
class MOVREL_API Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const { return FMessage; }

private:
    std::string FMessage;
};

[[noreturn]] MOVREL_API void RaiseError(const std::string& Message);

// Kind of an image file judged by its first bytes, not its name:
// 1 bitmap, 2 JPEG, 5 PNG, 6 GIF; 0 unknown or unreadable.
constexpr int IMAGE_TYPE_UNKNOWN = 0;
constexpr int IMAGE_TYPE_BMP = 1;
constexpr int IMAGE_TYPE_JPEG = 2;
constexpr int IMAGE_TYPE_PNG = 5;
constexpr int IMAGE_TYPE_GIF = 6;
MOVREL_API int ImageType(const std::string& FileName);

// File names are bytes (Linux): every routine here takes and gives them as
// they are, whatever their encoding. Where a name has to travel as text (a
// window, a list row, a parser) it goes as ArgumentText gives it, and
// ArgumentBytes turns it back into the same bytes (below). Qt's own file
// classes take such a text but not the name it stands for: files are
// opened by their bytes (OpenFileBytes).
// Opens File (a QFile without a name) on the file named Name for reading;
// false, with the reason in *Error, when it cannot be opened.
MOVREL_API bool OpenFileBytes(QFile& File, const std::string& Name, std::string* Error = nullptr);
// Name made absolute against the current folder and cleaned of ".", ".."
// and doubled separators (no link is followed); a trailing '/' stays.
MOVREL_API std::string AbsoluteFileName(const std::string& Name);
// The name with every link and "." or ".." resolved when the file exists,
// else AbsoluteFileName.
MOVREL_API std::string CanonicalFileName(const std::string& Name);

// File name without folder and extension: "/a/b/clip.gif" gives "clip".
MOVREL_API std::string PureFileName(const std::string& FileName);
// Folder of a path with its trailing '/', "" when it has none.
MOVREL_API std::string ExtractFilePath(const std::string& FileName);
// Extension with its dot, "" when none: "/a/b.c/clip.gif" gives ".gif".
MOVREL_API std::string ExtractFileExt(const std::string& FileName);
MOVREL_API std::string IncludeTrailingPathDelimiter(const std::string& Path);
// True for an existing regular file (a folder does not count).
MOVREL_API bool FileExists(const std::string& FileName);
MOVREL_API bool DirectoryExists(const std::string& Path);
// Creates the folder with all missing parents; true when it exists afterwards.
MOVREL_API bool ForceDirectories(const std::string& Path);
// The text with its ASCII letters in lower / upper case; other bytes (UTF-8
// included) stay as they are.
MOVREL_API std::string LowerCase(std::string Text);
MOVREL_API std::string UpperCase(std::string Text);

// Size in bytes; negative when it cannot be read.
MOVREL_API int64_t GetFileSize(const std::string& FileName);

// Why FileName cannot be read as an input file (a picture, a GIF, music):
// "" when it is a regular file this process may read, else the reason
// ("No such file or directory", "Is a directory", "Not a regular file",
// "Permission denied"). Nothing is opened, so a FIFO or a device never blocks.
MOVREL_API std::string InputFileProblem(const std::string& FileName);
// Why FileName cannot be written as an output file: "" when it does not exist
// yet or is a regular file, else the reason ("Is a directory", "Not a regular
// file").
MOVREL_API std::string OutputFileProblem(const std::string& FileName);
// True when both names lead to the same existing file (links, "..", "./").
MOVREL_API bool SameFile(const std::string& A, const std::string& B);

// Outputs are written under a name of their own in the folder of the final
// file and renamed over it only when complete: a failure, a cancel or a kill
// never leaves a half-written file under the final name nor loses an earlier
// one. PartFileName gives a new such name (hidden, unique, same extension:
// "/out/.clip.mp4.1A2B3C4D.part.mp4"); CommitPartFile renames it over
// FileName, or removes it and returns false with the reason in Error.
MOVREL_API std::string PartFileName(const std::string& FileName);
MOVREL_API bool CommitPartFile(const std::string& PartName, const std::string& FileName, std::string* Error = nullptr);
// Whether Name (without its folder) has the form PartFileName gives.
MOVREL_API bool IsPartFileName(const std::string& Name);

// One output being written: its part file, created new and locked (flock)
// for as long as this object holds it, so that a sweep (SweepPartFiles)
// tells it from a part file whose writer is gone. Others may write into the
// part file by its name (an encoder) while the lock holds. Commit renames it
// over the final name; a part file never committed is removed when the
// object goes. Every failure carries the system's reason ("No space left on
// device").
class MOVREL_API TPartFile {
public:
    // Creates the part file beside FinalName; raises Exception ("Cannot
    // create the file:\nFINAL\nreason") when it cannot be made.
    explicit TPartFile(std::string FinalName);
    ~TPartFile();
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    const std::string& Name() const { return FName; }
    const std::string& FinalName() const { return FFinalName; }
    // Appends Size bytes; raises Exception ("Cannot write the file:\nFINAL\n
    // reason") on failure. May be called on any thread, by one at a time.
    void Write(const void* Data, size_t Size);
    // Renames the part file over the final name and lets go of it; false,
    // with the reason in *Error and the part file removed, on failure.
    bool Commit(std::string* Error = nullptr);
    // Removes the part file now.
    void Discard();

private:
    std::string FFinalName;
    std::string FName;
    int FFd = -1;
};

// Writes Size bytes as FileName through a part file; raises Exception with
// the reason when it cannot be written.
MOVREL_API void WriteWholeFile(const std::string& FileName, const void* Data, size_t Size);
// Removes the part files in Folder whose writer is gone: those no live
// TPartFile (of any process) holds locked. Returns how many went.
MOVREL_API int SweepPartFiles(const std::string& Folder);

// A new GUID as text usable in a file name: "{xxxxxxxx-xxxx-...}".
MOVREL_API std::string CreateNewGUID();

// Rounds to nearest, ties to even (banker's rounding), as every progress and
// frame count computation of the engine does. Values beyond int64_t give its
// largest or smallest value; NaN gives 0.
MOVREL_API int64_t RoundHalfEven(double Value);

// Command-line arguments and file names are bytes, not always UTF-8. A text
// for a parser: valid UTF-8 decoded, and every other byte as the lone
// surrogate U+DC80 + (byte - 0x80) (no valid text holds one);
// ArgumentBytes gives back the very bytes, so any name round-trips.
MOVREL_API QString ArgumentText(const std::string& Bytes);
MOVREL_API std::string ArgumentBytes(const QString& Text);

// Percentage of a whole task from the percentage of its current step:
// step StepIndex (0-based) of StepCount equal steps.
MOVREL_API int TotalProgress(int Percent, int StepIndex, int StepCount);
