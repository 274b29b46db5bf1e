#include "Qellog.h"

#include <QDateTime>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

void TLog::WriteLine(const std::string& Line)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FFd < 0) {
        // The file is made with its first line, not before.
        FFd = ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (FFd < 0)
            return; // a log that cannot be written must not stop the program
    }
    // A line break inside a message would split it; keep one line per message.
    std::string data = Line;
    for (char& c : data)
        if (c == '\n' || c == '\r')
            c = ' ';
    data += '\n';
    while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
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
}
