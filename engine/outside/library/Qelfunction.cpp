/*
 * Handles files by the raw bytes of their names through POSIX calls, and converts such names to
 * and from QString. Queries report failure in their result, while TPartFile and WriteWholeFile
 * raise Exception through RaiseError. Output goes through a part file: the TPartFile constructor
 * creates and locks one named by PartFileName, Write fills it, and Commit renames it over the
 * final name or Discard removes it. SweepPartFiles finds leftovers with IsPartFileName and tests
 * that same lock, so name format and locking must change on both sides together.
 */
#include "Qelfunction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUuid>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Declared noreturn: callers such as the TPartFile constructor end on this call without a return,
// so it must keep leaving by the throw.
void RaiseError(const std::string& Message)
{
    throw Exception(Message);
}

int ImageType(const std::string& FileName)
{
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        return IMAGE_TYPE_UNKNOWN;
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A short file is not an error: the count says how many bytes are real, and each test below
    // checks it before its signature, so the zero filling of head is not taken for content.
    std::streamsize n = in.gcount();
    if (n >= 6 && std::memcmp(head, "GIF8", 4) == 0 && (head[4] == '7' || head[4] == '9') && head[5] == 'a')
        return IMAGE_TYPE_GIF;
    if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return IMAGE_TYPE_PNG;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return IMAGE_TYPE_JPEG;
    if (n >= 2 && head[0] == 'B' && head[1] == 'M')
        return IMAGE_TYPE_BMP;
    return IMAGE_TYPE_UNKNOWN;
}

std::string PureFileName(const std::string& FileName)
{
    std::string name = FileName;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // The folder is cut first, so a dot in a folder name cannot match. Only the last extension
    // goes: "archive.tar.gz" gives "archive.tar", and ".profile" gives "".
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::string ExtractFilePath(const std::string& FileName)
{
    size_t slash = FileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

std::string ExtractFileExt(const std::string& FileName)
{
    size_t slash = FileName.find_last_of('/');
    size_t dot = FileName.find_last_of('.');
    // A last dot before the last slash belongs to a folder: "/a/b.c/clip" has no extension. A
    // leading dot counts as one, so ".profile" is returned whole.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return FileName.substr(dot);
}

// An empty Path becomes "/", the root, so a caller that means the current folder has to handle
// empty itself, as SweepPartFiles does.
std::string IncludeTrailingPathDelimiter(const std::string& Path)
{
    if (!Path.empty() && Path.back() == '/')
        return Path;
    return Path + '/';
}

// ------------------------------------------------------------ file names ---

bool OpenFileBytes(QFile& File, const std::string& Name, std::string* Error)
{
    // Without blocking on a FIFO; only a regular file is read.
    const int fd = ::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (Error)
            *Error = std::strerror(errno);
        return false;
    }
    struct stat st = {};
    // Checked on the open descriptor rather than by name, so the file examined is the very one
    // that will be read. If fstat fails, st is still zeroed and the reason is "Not a regular
    // file".
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (Error)
            *Error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile owns fd from here and closes it; only when open fails does
    // the descriptor have to be closed here.
    if (!File.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (Error)
            *Error = File.errorString().toStdString();
        return false;
    }
    return true;
}

std::string AbsoluteFileName(const std::string& Name)
{
    if (Name.empty())
        return Name;
    // Remembered because the slashes are stripped below and put back only if the caller gave one.
    // In "/work", "a/../b/" gives "/work/b/", while "b/." normalises to "/work/b/" and comes back
    // as "/work/b".
    const bool folder = Name.back() == '/';
    std::filesystem::path path(Name);
    if (path.is_relative()) {
        char cwd[PATH_MAX];
        // When the current folder cannot be read the path stays relative and is only cleaned.
        if (::getcwd(cwd, sizeof cwd))
            path = std::filesystem::path(cwd) / path;
    }
    std::string result = path.lexically_normal().string();
    // The size test keeps the root "/" from being stripped to an empty name.
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return folder ? IncludeTrailingPathDelimiter(result) : result;
}

std::string CanonicalFileName(const std::string& Name)
{
    if (Name.empty())
        return Name;
    char resolved[PATH_MAX];
    // Fails when a component is missing, which leads to the purely textual fallback. An existing
    // folder other than the root loses its trailing '/' here, while the fallback keeps it.
    if (::realpath(Name.c_str(), resolved))
        return resolved;
    return AbsoluteFileName(Name);
}

// File names are bytes: these ask the system by the name's bytes, so a name
// that is not UTF-8 is found as it is.
bool FileExists(const std::string& FileName)
{
    struct stat st = {};
    // stat follows links, so a link to a regular file counts and a dangling link does not.
    return !FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& Path)
{
    struct stat st = {};
    return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& Path)
{
    if (Path.empty())
        return false;
    if (DirectoryExists(Path))
        return true;
    // Each missing folder from the top down.
    for (size_t slash = Path.find('/', 1); ; slash = Path.find('/', slash + 1)) {
        const std::string folder = Path.substr(0, slash);
        // EEXIST is accepted because upper folders usually exist and another process may create
        // one at the same moment. For "/a/b/c" the turns make "/a", "/a/b" and "/a/b/c"; the
        // search starts at 1 to skip the root slash.
        if (!folder.empty() && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST may also have meant a plain file of that name, so the result is checked once more.
    return DirectoryExists(Path);
}

int64_t GetFileSize(const std::string& FileName)
{
    struct stat st = {};
    if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

std::string InputFileProblem(const std::string& FileName)
{
    struct stat st = {};
    if (FileName.empty())
        return std::strerror(ENOENT);
    if (::stat(FileName.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode))
        return "Not a regular file";
    // Tested last, so that a folder or a device is reported as what it is rather than by its
    // permissions. access judges by the real user id, not the effective one.
    if (::access(FileName.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return std::string();
}

// Write permission is not tested, neither on an existing file nor on its folder; such a refusal
// shows when the part file is created or renamed.
std::string OutputFileProblem(const std::string& FileName)
{
    struct stat st = {};
    if (FileName.empty())
        return std::strerror(ENOENT);
    if (::stat(FileName.c_str(), &st) != 0)
        return std::string();  // a new file
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode))
        return "Not a regular file";
    return std::string();
}

bool SameFile(const std::string& A, const std::string& B)
{
    struct stat a = {};
    struct stat b = {};
    if (A.empty() || B.empty() || ::stat(A.c_str(), &a) != 0 || ::stat(B.c_str(), &b) != 0)
        return false;
    // Inode numbers are unique only within one device, so both fields are needed. Two hard links
    // to one file count as the same.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// IsPartFileName must accept what this builds: eight digits, in upper case, between the dots. The
// name alone carries no lock, so a file created under it without TPartFile can be taken by a
// sweep.
std::string PartFileName(const std::string& FileName)
{
    // "/out/clip.mp4" gives "/out/.clip.mp4.1A2B3C4D.part.mp4": hidden,
    // unique among runs, and with the final extension for tools that look at it.
    const std::string guid = QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper().toStdString();
    const size_t slash = FileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    return folder + "." + name + "." + guid + ".part" + ExtractFileExt(name);
}

bool CommitPartFile(const std::string& PartName, const std::string& FileName, std::string* Error)
{
    if (std::rename(PartName.c_str(), FileName.c_str()) == 0)
        return true;
    // Saved before std::remove, which may overwrite errno.
    const int err = errno;
    std::remove(PartName.c_str());
    if (Error)
        *Error = std::strerror(err);
    return false;
}

bool IsPartFileName(const std::string& Name)
{
    // "." NAME "." 8 hex digits ".part" EXT, EXT being NAME's extension.
    if (Name.size() < 16 || Name[0] != '.')
        return false;
    // NAME may itself contain ".part", so each occurrence is tried until one fits.
    for (size_t at = Name.find(".part", 1); at != std::string::npos; at = Name.find(".part", at + 1)) {
        // For ".a.1A2B3C4D.part" at is 11, the smallest possible: the second dot stands at 2, the
        // digits at 3 to 10, and NAME is the one character from 1.
        if (at < 11 || Name[at - 9] != '.')
            continue;
        bool hex = true;
        for (size_t k = at - 8; k < at && hex; ++k)
            hex = std::isdigit(static_cast<unsigned char>(Name[k])) || (Name[k] >= 'A' && Name[k] <= 'F');
        if (!hex)
            continue;
        const std::string name = Name.substr(1, at - 10);
        if (!name.empty() && Name.substr(at + 5) == ExtractFileExt(name))
            return true;
    }
    return false;
}

TPartFile::TPartFile(std::string FinalName) : FFinalName(std::move(FinalName))
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = PartFileName(FFinalName);
        // O_EXCL makes the file new or fails, so two writers cannot share one part file; on a name
        // clash the loop draws another name.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            RaiseError("Cannot create the file:\n" + FFinalName + "\n" + std::strerror(errno));
        }
        // Locked for as long as this object holds the file. A sweep that
        // took the file between its making and this lock has removed it:
        // then it is made again under another name.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat mine = {}, named = {};
        // Compares the locked file with the one now under the name. FName and FFd are set only on
        // a match, so a turn that lost its file to a sweep leaves nothing in the object.
        if (::fstat(fd, &mine) == 0 && ::stat(name.c_str(), &named) == 0 && mine.st_ino == named.st_ino
            && mine.st_dev == named.st_dev) {
            FName = name;
            FFd = fd;
            return;
        }
        ::close(fd);
    }
    RaiseError("Cannot create the file:\n" + FFinalName + "\n" + std::strerror(EEXIST));
}

TPartFile::~TPartFile()
{
    Discard();
}

void TPartFile::Write(const void* Data, size_t Size)
{
    const auto* p = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t n = FFd < 0 ? -1 : ::write(FFd, p, Size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk; errno is kept
            // in err before the message is built.
            const int err = FFd < 0 ? EBADF : n == 0 ? ENOSPC : errno;
            RaiseError("Cannot write the file:\n" + FFinalName + "\n" + std::strerror(err));
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += n;
        Size -= static_cast<size_t>(n);
    }
}

bool TPartFile::Commit(std::string* Error)
{
    if (FFd < 0) {
        if (Error)
            *Error = std::strerror(EBADF);
        return false;
    }
    // The lock belongs to the open file, not to one descriptor: a second
    // descriptor keeps it while the first is closed, which reports a write
    // the file system could not complete.
    const int keep = ::dup(FFd);
    int err = 0;
    // On Linux the descriptor is released even when close reports EINTR, so that is not counted as
    // a failed write.
    if (::close(FFd) != 0 && errno != EINTR)
        err = errno;
    FFd = keep;
    // Renamed only after a good close and while keep still holds the lock, so a sweep cannot
    // remove the finished file in between.
    if (err == 0 && std::rename(FName.c_str(), FFinalName.c_str()) != 0)
        err = errno;
    if (err != 0) {
        Discard();
        if (Error)
            *Error = std::strerror(err);
        return false;
    }
    // FFd is -1 here when dup failed; the rename then went ahead without the lock.
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    return true;
}

void TPartFile::Discard()
{
    if (FFd < 0 && FName.empty())
        return;
    // Unlinked before the close, so the name is gone by the time the lock is released. A repeated
    // call finds no name and no descriptor and returns above.
    if (!FName.empty())
        ::unlink(FName.c_str());
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FName.clear();
}

void WriteWholeFile(const std::string& FileName, const void* Data, size_t Size)
{
    // If Write raises, the destructor of part removes the part file and an earlier FileName stays
    // untouched.
    TPartFile part(FileName);
    part.Write(Data, Size);
    std::string error;
    if (!part.Commit(&error))
        RaiseError("Cannot create the file:\n" + FileName + "\n" + error);
}

int SweepPartFiles(const std::string& Folder)
{
    const std::string dir = Folder.empty() ? std::string("./") : IncludeTrailingPathDelimiter(Folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (!IsPartFileName(name))
            continue;
        const std::string path = dir + name;
        // O_NOFOLLOW refuses a link that bears a part file's name, and O_NONBLOCK keeps a FIFO
        // from stalling the sweep.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st = {}, now = {};
        // Unlocked: no writer holds it. A writer that made it but has not
        // locked it yet sees it gone once it has the lock, and makes another.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::stat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev
            && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

// Decodes strictly, because ArgumentBytes writes only the shortest form: anything it would not
// write back identically must be escaped byte by byte. Bytes C3 A9 give U+00E9, while a lone E9 at
// the end gives U+DCE9.
QString ArgumentText(const std::string& Bytes)
{
    QString text;
    const auto* s = reinterpret_cast<const unsigned char*>(Bytes.data());
    const size_t n = Bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        // The length and the smallest code point of a sequence led by c.
        size_t len = 0;
        char32_t cp = 0, least = 0;
        if (c < 0x80) {
            len = 1, cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, least = 0x10000;
        }
        bool valid = len > 0 && i + len <= n;
        for (size_t k = 1; valid && k < len; ++k) {
            valid = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values above U+10FFFF and
        // encoded surrogates, which would otherwise be confused with escaped bytes.
        valid = valid && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!valid) {
            // Only bytes from 0x80 up get here, since ASCII passes the test, so the result lies in
            // U+DC80 to U+DCFF. Just one byte is consumed; decoding resumes at the next.
            text += QChar(char16_t(0xDC00 + c));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            text += QChar(QChar::highSurrogate(cp));
            text += QChar(QChar::lowSurrogate(cp));
        } else {
            text += QChar(char16_t(cp));
        }
        i += len;
    }
    return text;
}

std::string ArgumentBytes(const QString& Text)
{
    std::string bytes;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t u = Text[i].unicode();
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < Text.size() && Text[i + 1].isLowSurrogate();
        if (!pair && u >= 0xDC80 && u <= 0xDCFF) { // an escaped byte
            bytes += static_cast<char>(u - 0xDC00);
            continue;
        }
        // The increment consumes the low half too. Without it the low half of U+1F496, 0xDC96,
        // would be read on the next turn as an escaped byte 0x96.
        const char32_t cp = pair ? QChar::surrogateToUcs4(u, Text[++i].unicode()) : char32_t(u);
        if (cp < 0x80) {
            bytes += static_cast<char>(cp);
        } else if (cp < 0x800) {
            bytes += static_cast<char>(0xC0 | (cp >> 6));
            bytes += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            bytes += static_cast<char>(0xE0 | (cp >> 12));
            bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (cp >> 18));
            bytes += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return bytes;
}

std::string CreateNewGUID()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
}

// Examples: 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0.
int64_t RoundHalfEven(double Value)
{
    // Saturates instead of converting a value outside int64_t (undefined
    // behaviour): a huge quotient gives the largest count, not a wrapped one.
    if (std::isnan(Value))
        return 0;
    const double r = std::nearbyint(Value); // default rounding mode: ties to even
    if (r >= 9223372036854775807.0)  // 2^63, the first double above the range
        return INT64_MAX;
    if (r <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(r);
}

std::string LowerCase(std::string Text)
{
    for (char& c : Text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Text;
}

std::string UpperCase(std::string Text)
{
    for (char& c : Text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Text;
}

// Out-of-range input is clamped rather than refused, so the result stays within 0 to 100. Step 1
// of 4 at 50 percent gives 150 / 4 = 37.5, rounded to 38; step 0 gives 12.5, rounded to 12.
int TotalProgress(int Percent, int StepIndex, int StepCount)
{
    if (StepCount <= 0)
        StepCount = 1;
    if (Percent < 0)
        Percent = 0;
    if (Percent > 100)
        Percent = 100;
    if (StepIndex < 0)
        StepIndex = 0;
    // Must follow the correction of StepCount, which guarantees that StepCount - 1 is not
    // negative.
    if (StepIndex >= StepCount)
        StepIndex = StepCount - 1;
    return static_cast<int>(RoundHalfEven((StepIndex * 100.0 + Percent) / StepCount));
}
