/*
 * Puts a message to the user and turns the outcome into 1 or 0. MsgBox tries three routes in
 * order: standard error when no window can be shown, then the presenter installed through
 * SetMsgBoxPresenter, then a QMessageBox run modally.
 */
#include "MsgBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <utility>

namespace {
// A function-local static is built at first use, so a presenter can be set even during static
// initialisation.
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
    // Yes/No with DefaultButton 2 gives 0; any other DefaultButton, and every OK box, gives 1.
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
    // An empty std::function tests false, so after a null presenter was set control falls through
    // to QMessageBox.
    if (const TMsgBoxPresenter& presenter = MsgBoxPresenter())
        return presenter(Text, Buttons, Kind, DefaultButton, Parent, title.toStdString());
    QMessageBox box(icon, title, QString::fromStdString(Text), QMessageBox::NoButton, Parent);
    // By default Qt guesses the format, and a message resembling HTML would be rendered as markup.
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
