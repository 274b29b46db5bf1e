#include "Qelfunction.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUuid>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return FileName.substr(dot);
}

std::string IncludeTrailingPathDelimiter(const std::string& Path)
{
    if (!Path.empty() && Path.back() == '/')
        return Path;
    return Path + '/';
}

bool FileExists(const std::string& FileName)
{
    QFileInfo info(QString::fromStdString(FileName));
    return info.exists() && info.isFile();
}

bool DirectoryExists(const std::string& Path)
{
    return !Path.empty() && QFileInfo(QString::fromStdString(Path)).isDir();
}

bool ForceDirectories(const std::string& Path)
{
    if (Path.empty())
        return false;
    return QDir().mkpath(QString::fromStdString(Path));
}

int64_t GetFileSize(const std::string& FileName)
{
    QFileInfo info(QString::fromStdString(FileName));
    if (!info.exists() || !info.isFile())
        return -1;
    return info.size();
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
    if (::access(FileName.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return std::string();
}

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
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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
    const int err = errno;
    std::remove(PartName.c_str());
    if (Error)
        *Error = std::strerror(err);
    return false;
}

std::string CreateNewGUID()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
}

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
    if (StepIndex >= StepCount)
        StepIndex = StepCount - 1;
    return static_cast<int>(RoundHalfEven((StepIndex * 100.0 + Percent) / StepCount));
}

namespace {
TMsgBoxPresenter& MsgBoxPresenter()
{
    static TMsgBoxPresenter presenter;
    return presenter;
}
} // namespace

void SetMsgBoxPresenter(TMsgBoxPresenter Presenter)
{
    MsgBoxPresenter() = std::move(Presenter);
}

int MsgBox(const std::string& Text, int Buttons, int Kind, int DefaultButton, QWidget* Parent, const std::string& Title)
{
    const bool yesNo = Buttons == MB_BUTTONS_YESNO;
    const int defaultAnswer = yesNo ? (DefaultButton == 2 ? 0 : 1) : 1;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const QString platform = QGuiApplication::platformName();
    if (!app || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        if (Title.empty())
            std::fprintf(stderr, "%s\n", Text.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", Title.c_str(), Text.c_str());
        return defaultAnswer;
    }
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (Kind) {
    case MB_KIND_QUESTION: icon = QMessageBox::Question; break;
    case MB_KIND_ERROR: icon = QMessageBox::Critical; break;
    case MB_KIND_WARNING: icon = QMessageBox::Warning; break;
    default: break;
    }
    const QString title = Title.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(Title);
    if (const TMsgBoxPresenter& presenter = MsgBoxPresenter())
        return presenter(Text, Buttons, Kind, DefaultButton, Parent, title.toStdString());
    QMessageBox box(icon, title, QString::fromStdString(Text), QMessageBox::NoButton, Parent);
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton(defaultAnswer ? yes : no);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? 1 : 0;
    }
    box.addButton(QMessageBox::Ok);
    box.exec();
    return 1;
}
