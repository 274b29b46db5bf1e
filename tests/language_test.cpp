// Language texts: missing, loaded, partial and broken files, key case.
#include "Language.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// The keys are also element names in the XML written below, so a lookup and its file must agree
// letter for letter, including case.
const char* const OkKey = "CUI_TBaseUI3Form_btnOkMe";
const char* const CancelKey = "CUI_TBaseUI3Form_btnCancelMe";

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    std::string Folder() const { return Dir.path().toStdString() + "/"; }
    // Truncates, so a second call with the same name replaces the file. A failed open ends only
    // this helper; the calling test goes on and then fails at its own Load.
    void Write(const char* Name, const QByteArray& Bytes) const
    {
        QFile f(Dir.path() + QLatin1Char('/') + QLatin1String(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
    }
    // Returns an object that has not tried to load anything yet, so each test decides whether
    // Load, GetText or IsLoaded comes first. Folder() ends in a slash because the expected
    // FileName is simply the folder followed by "English.xml".
    std::unique_ptr<TLanguage> Make() const
    {
        auto l = std::make_unique<TLanguage>();
        l->LanguagePath = Folder();
        return l;
    }
    QTemporaryDir Dir;
};

const QByteArray BothKeys = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Lang Id=\"1033\">\n"
                            "  <CUI_TBaseUI3Form_btnOkMe>Okay</CUI_TBaseUI3Form_btnOkMe>\n"
                            "  <CUI_TBaseUI3Form_btnCancelMe>Abbr&amp;uch</CUI_TBaseUI3Form_btnCancelMe>\n"
                            "  <Group><Deep>not searched</Deep></Group>\n"
                            "</Lang>\n";

} // namespace

TEST_F(LanguageTest, MissingFileLeavesBuiltInTexts)
{
    auto l = Make();
    EXPECT_EQ(l->Name, "Default");
    // Standard error is captured around Load because a missing file must stay silent, unlike the
    // broken file further down.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(l->Load("English"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // no message
    EXPECT_TRUE(l->LoadAttempted);
    EXPECT_FALSE(l->LoadFailed);
    EXPECT_FALSE(l->IsLoaded());
    EXPECT_EQ(l->GetText(OkKey), "");
    EXPECT_EQ(l->Name, "Default");
}

TEST_F(LanguageTest, LoadedFileGivesItsTexts)
{
    Write("English.xml", BothKeys);
    auto l = Make();
    ASSERT_TRUE(l->Load("English"));
    EXPECT_TRUE(l->IsLoaded());
    EXPECT_EQ(l->Name, "English");
    EXPECT_EQ(l->Id, "1033");
    EXPECT_EQ(l->FileName, Folder() + "English.xml");
    EXPECT_EQ(l->GetText(OkKey), "Okay");
    EXPECT_EQ(l->GetText(CancelKey), "Abbr&uch");
    EXPECT_EQ(l->GetText("cui_tbaseui3form_btnokme"), ""); // keys are exact
    EXPECT_EQ(l->GetText("Deep"), "");                     // only direct children
    EXPECT_EQ(l->GetText("NoSuchKey"), "");

    // A later name without a file changes nothing.
    EXPECT_FALSE(l->Load("French"));
    EXPECT_EQ(l->Name, "English");
    EXPECT_EQ(l->GetText(OkKey), "Okay");
}

TEST_F(LanguageTest, FileWithOneKeyAndUtf16File)
{
    Write("OnlyOk.xml", "<L><CUI_TBaseUI3Form_btnOkMe>Fine</CUI_TBaseUI3Form_btnOkMe></L>");
    auto l = Make();
    ASSERT_TRUE(l->Load("OnlyOk"));
    EXPECT_EQ(l->GetText(OkKey), "Fine");
    EXPECT_EQ(l->GetText(CancelKey), "");
    EXPECT_EQ(l->Id, "");

    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<L Id=\"ru\"><%1>Отмена</%1></L>\r\n")
                             .arg(QLatin1String(CancelKey));
    // The file is built byte by byte as UTF-16 with a little-endian mark: low byte first, then
    // high byte. The first Cyrillic letter, U+041E, becomes 1E 04. The mark's length is given
    // explicitly.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    Write("Russian.xml", utf16);
    auto r = Make();
    ASSERT_TRUE(r->Load("Russian"));
    EXPECT_EQ(r->GetText(CancelKey), "Отмена");
    EXPECT_EQ(r->Id, "ru");
}

TEST_F(LanguageTest, BrokenFileFailsForGood)
{
    // The key's element is never closed before </Lang>, so the document is not well-formed
    // although the key's text can be read by eye.
    Write("English.xml", "<Lang><CUI_TBaseUI3Form_btnOkMe>Okay</Lang>");
    auto l = Make();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(l->Load("English"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Load language failed, please check!"), std::string::npos);
    EXPECT_TRUE(l->LoadFailed);
    EXPECT_FALSE(l->IsLoaded());
    EXPECT_EQ(l->GetText(OkKey), "");

    // A good file afterwards loads, but the object stays failed.
    Write("German.xml", BothKeys);
    EXPECT_TRUE(l->Load("German"));
    EXPECT_TRUE(l->LoadFailed);
    EXPECT_FALSE(l->IsLoaded());
    EXPECT_EQ(l->GetText(OkKey), "");
}

TEST_F(LanguageTest, NeverLoadedObjectTriesItsName)
{
    // A new object is named "Default", so the first GetText, with no Load before it, looks for
    // Default.xml in the language folder.
    Write("Default.xml", BothKeys);
    auto l = Make();
    EXPECT_EQ(l->GetText(OkKey), "Okay");
    EXPECT_TRUE(l->LoadAttempted);
    EXPECT_EQ(l->Name, "Default");

    // A second fresh object shows that IsLoaded alone starts the same attempt.
    auto m = Make();
    EXPECT_TRUE(m->IsLoaded());
}

TEST_F(LanguageTest, LangTextUsesTheCurrentLanguage)
{
    ASSERT_EQ(CurrentLanguage, nullptr);
    EXPECT_EQ(LangText(OkKey), "");
    Write("English.xml", BothKeys);
    auto l = Make();
    ASSERT_TRUE(l->Load("English"));
    // The global holds a plain pointer to an object owned by this test. It must go back to null
    // before l is destroyed, so the check in between is an EXPECT, which does not leave the
    // function early.
    CurrentLanguage = l.get();
    EXPECT_EQ(LangText(OkKey), "Okay");
    CurrentLanguage = nullptr;
}

TEST(ShippedLanguageTest, EnglishFileHasBothButtonTexts)
{
    // Uses the file in the program's own output folder, so it checks the delivered texts and not
    // ones written by the test.
    TLanguage l;
    l.LanguagePath = std::string(PELOVA_BIN_DIR) + "/Languages/";
    ASSERT_TRUE(l.Load("English"));
    EXPECT_EQ(l.GetText(OkKey), "OK");
    EXPECT_EQ(l.GetText(CancelKey), "Cancel");
}
