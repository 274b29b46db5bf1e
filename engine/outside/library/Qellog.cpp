#include "Qellog.h"

#include <QDateTime>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TLog* LogObj = nullptr;

void MsgOut(const std::string& Text)
{
    if (TLog* log = LogObj)
        log->LogTimeMsg(Text);
}

TLog::TLog(const std::string& FileName, const std::string& MutexName)
    : FFileName(FileName), FMutexName(MutexName)
{
}

TLog::~TLog()
{
    if (FFd >= 0)
        ::close(FFd);
}

void TLog::LogMsg(const std::string& Text)
{
    WriteLine(Text);
}

void TLog::LogTimeMsg(const std::string& Text)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "));
    WriteLine(stamp.toStdString() + Text);
}

void TLog::SetRotation(int64_t MaxSize, const std::string& OldFileName)
{
    std::lock_guard<std::mutex> guard(FLock);
    FMaxSize = MaxSize;
    FOldFileName = OldFileName;
}

void TLog::WriteLine(const std::string& Line)
{
    std::lock_guard<std::mutex> guard(FLock);
    // A line break inside a message would split it; keep one line per message.
    std::string data = Line;
    for (char& c : data)
        if (c == '\n' || c == '\r')
            c = ' ';
    data += '\n';
    // A few turns at most: the file under the name may have been rotated by
    // another writer (or by this one) since it was opened.
    for (int turn = 0; turn < 4; ++turn) {
        if (FFd < 0) {
            // The file is made with its first line, not before.
            FFd = ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (FFd < 0)
                return; // a log that cannot be written must not stop the program
        }
        while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat open = {};
        struct stat named = {};
        const bool known = ::fstat(FFd, &open) == 0;
        if (known && FMaxSize > 0) {
            const bool moved = ::stat(FFileName.c_str(), &named) != 0 || named.st_dev != open.st_dev
                               || named.st_ino != open.st_ino;
            const bool full = !moved && open.st_size > 0
                              && open.st_size + static_cast<int64_t>(data.size()) > FMaxSize;
            // A full file that cannot be renamed is written on.
            const bool rotated = full && !FOldFileName.empty()
                                 && std::rename(FFileName.c_str(), FOldFileName.c_str()) == 0;
            if (moved || rotated) {
                ::flock(FFd, LOCK_UN);
                ::close(FFd);
                FFd = -1;
                continue;
            }
        }
        const char* p = data.data();
        size_t left = data.size();
        while (left > 0) {
            ssize_t n = ::write(FFd, p, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::flock(FFd, LOCK_UN);
        return;
    }
}
