// The message box without a display (the test programs run offscreen): the
// library's answers and the window's answer codes, and the line each writes.
#include "Platform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

#include <functional>
#include <string>

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            GTEST_SKIP() << "a real display would show the boxes";
        FOldName = QApplication::applicationDisplayName();
        QApplication::setApplicationDisplayName(QStringLiteral("Shown Name"));
    }
    void TearDown() override { QApplication::setApplicationDisplayName(FOldName); }

private:
    QString FOldName;
};

// Without a display the default button answers: the library counts 1 for OK
// and Yes, 0 for No; the windows' face gives 1 (OK), 6 (Yes) or 7 (No).
TEST_F(MessageBoxTest, TheDefaultButtonAnswers)
{
    struct Case {
        int buttons, defaultButton, library, window;
    };
    const Case cases[] = {
        {MB_BUTTONS_OK, 1, 1, idOK},
        {MB_BUTTONS_OK, 2, 1, idOK},
        {MB_BUTTONS_YESNO, 1, 1, idYes},
        {MB_BUTTONS_YESNO, 2, 0, idNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buttons << " " << c.defaultButton);
        testing::internal::CaptureStderr();
        EXPECT_EQ(MsgBox("text", c.buttons, MB_KIND_QUESTION, c.defaultButton), c.library);
        EXPECT_EQ(MsgBox(nullptr, QStringLiteral("text"), c.buttons, mkQuestion, c.defaultButton), c.window);
        testing::internal::GetCapturedStderr();
    }
}

// The line on standard error: the text alone from the library without a
// title, after the title otherwise; the windows' face always names one (the
// program's display name when none is given).
TEST_F(MessageBoxTest, TheLineOnStandardError)
{
    struct Case {
        std::function<void()> show;
        std::string line;
    };
    const Case cases[] = {
        {[] { MsgBox("Cannot open a.gif", MB_BUTTONS_OK, MB_KIND_ERROR); }, "Cannot open a.gif\n"},
        {[] { MsgBox("Cannot open a.gif", MB_BUTTONS_OK, MB_KIND_ERROR, 1, nullptr, "Title"); },
         "Title: Cannot open a.gif\n"},
        {[] { MsgBox(nullptr, QStringLiteral("Remove the tasks?"), mbYesNo, mkQuestion); },
         "Shown Name: Remove the tasks?\n"},
        {[] { MsgBox(nullptr, QStringLiteral("Done"), mbOK, mkInfo, 1, QStringLiteral("Pelova")); },
         "Pelova: Done\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        c.show();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

} // namespace
