/*
 * Runs a one-shot background job that sets the tracked flag in the configuration and, while the
 * stored partner status is 0, downloads a short text and stores the number in it. The thread body
 * passes itself to FetchText as the stop signal, so Terminate in the destructor ends a running
 * download at the next 100 ms poll. A failed download leaves the status at 0.
 */
#include "InstallTrack.h"

#include "Movrel.h"
#include "ZelProj.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {
constexpr qint64 MaxStatusSize = 64 * 1024;
constexpr int TransferTimeoutMs = 30000;

// The status text, trimmed, as a decimal integer; 0 when it is none.
int StatusFromText(const std::string& Text)
{
    const std::string s = QString::fromStdString(Text).trimmed().toStdString();
    if (s.empty())
        return 0;
    // strtol reports overflow through errno but never clears it, so an old ERANGE would spoil a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The whole text must be a number: "12abc" stops at 'a' and gives 0. Where long has 64 bits,
    // 3000000000 passes strtol and is refused by the INT_MAX test.
    if (errno == ERANGE || end == s.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return 0;
    return static_cast<int>(v);
}
} // namespace

std::string PartnerStatusAddress()
{
    const QByteArray env = qgetenv("PELOVA_PARTNER_URL");
    if (!env.isEmpty())
        return env.toStdString();
#ifdef PELOVA_PARTNER_URL
    return PELOVA_PARTNER_URL;
#else
    return std::string();
#endif
}

bool FetchText(const std::string& Address, std::string& Text, const TSafeThread* Thread)
{
    Text.clear();
    const QUrl url(QString::fromStdString(Address), QUrl::StrictMode);
    if (Address.empty() || !url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(TransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);

    QEventLoop loop;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Stops an oversized body while it is still arriving; abort finishes the reply, which in turn
    // quits the loop.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > MaxStatusSize) {
            tooLarge = true;
            reply->abort();
        }
    });
    // The program's end waits for this thread: give up when it is asked to stop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (Thread && Thread->Terminated())
            reply->abort();
    });
    poll.start(100);
    // A reply that has already finished sends no second signal, so entering the loop would wait
    // forever.
    if (!reply->isFinished())
        loop.exec();
    poll.stop();

    bool ok = reply->error() == QNetworkReply::NoError && !tooLarge;
    if (ok) {
        const QByteArray body = reply->readAll();
        if (body.size() > MaxStatusSize)
            ok = false;
        else
            Text = body.toStdString();
    }
    delete reply;
    return ok;
}

TInstallTrackThread::TInstallTrackThread(TZelConfig* Config, std::string Address)
    : FConfig(Config ? Config : AppConfig), FAddress(std::move(Address))
{
    if (FAddress.empty())
        FAddress = PartnerStatusAddress();
}

TInstallTrackThread::~TInstallTrackThread()
{
    Terminate();
    WaitFor();
}

void TInstallTrackThread::SafeExecute()
{
    QThread::currentThread()->setPriority(QThread::LowestPriority);
    MsgOut("install track");
    if (!FConfig)
        return;
    if (!FConfig->InstallTracked())
        FConfig->SetInstallTracked(true);
    // A text without a number is stored as 0, so the next run asks again; any other status ends
    // the asking.
    if (FConfig->PartnerStatus() == 0) {
        std::string text;
        if (FetchText(FAddress, text, this))
            FConfig->SetPartnerStatus(StatusFromText(text));
    }
}
