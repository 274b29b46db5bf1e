// Test helper: the program's main window, on the offscreen platform, adds one
// file and runs "Extract image serial" on it as a user would, so that a test
// can read the peak memory of the whole process.
//   pelova_extraction_runner <input> <output folder>
// Prints every message box's text; exits 0 when the batch ended with the
// success question, 1 otherwise.
#include "MainFrm.h"

#include "ConvertMessages.h"
#include "Platform.h"
#include "ZelApp.h"
#include "ZelProj.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input> <output folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    AppConfig = new TZelConfig();
    AppConfig->SetInstallTracked(true);
    AppConfig->SetPartnerStatus(1);
    auto app = std::make_unique<TApp>();
    app->AppPath = std::string(PELOVA_BIN_DIR) + "/";
    App = app.get();
    int result = 1;
    {
        TMainForm form;
        bool succeeded = false;
        form.Hooks().MessageBox = [&](const QString& Text, int Buttons, int) {
            std::printf("box: %s\n", Text.toUtf8().constData());
            if (Text.startsWith(QStringLiteral("Convert successfully")))
                succeeded = true;
            return Buttons == mbYesNo ? idNo : idOK;
        };
        form.show();
        form.AddFiles({QString::fromLocal8Bit(argv[1])});
        TZelProj* proj = form.Project();
        proj->UseInputDir = false;
        proj->OutputDir = IncludeTrailingPathDelimiter(argv[2]);
        auto* extract = form.findChild<QAbstractButton*>(QStringLiteral("btnExtract"));
        if (extract && proj->Tasks.Count() == 1) {
            extract->click();
            bool ended = false;
            if (auto* messages = form.findChild<TConvertMessages*>()) {
                QObject::connect(messages, &TConvertMessages::Finished, [&](int, int) { ended = true; });
                QObject::connect(messages, &TConvertMessages::Error, [&](int, const QString&) { ended = true; });
            }
            QDeadlineTimer limit(600000);
            while (!(ended && !form.Converting()) && !limit.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            QCoreApplication::processEvents();
        }
        result = succeeded ? 0 : 1;
    }
    App = nullptr;
    app.reset();
    delete AppConfig;
    AppConfig = nullptr;
    std::fflush(stdout);
    return result;
}
