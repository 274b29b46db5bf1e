/*
 * Looks up translated texts in one XML document that is read from disk on first need. GetText and
 * IsLoaded both start that load with the current Name unless Load has already run, so another
 * language or folder must be chosen before the first lookup. LangText also works while
 * CurrentLanguage is null.
 */
#include "Language.h"

#include "BaseProj.h"
#include "Movrel.h"
#include "MsgBox.h"
#include "ZelApp.h"

#include <QCoreApplication>

TLanguage* CurrentLanguage = nullptr;

TLanguage::TLanguage()
{
    std::string folder;
    if (App)
        folder = App->AppPath;
    else if (QCoreApplication::instance())
        folder = IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath().toStdString());
    LanguagePath = folder + "Languages/";
}

// Defined here because the header only forward-declares TXmlDocument, and unique_ptr needs the
// complete type to delete it.
TLanguage::~TLanguage() = default;

bool TLanguage::Load(const std::string& LanguageName)
{
    // Set before the file check, so a missing file is not searched for again at every GetText.
    LoadAttempted = true;
    const std::string path = LanguagePath + LanguageName + ".xml";
    if (!FileExists(path))
        return false;
    FDocument.reset();
    auto doc = std::make_unique<TXmlDocument>();
    try {
        doc->LoadFromFile(path);
    } catch (const std::exception&) {
        LoadFailed = true;
        MsgBox("Load language failed, please check!", MB_BUTTONS_OK, MB_KIND_ERROR);
        return false;
    }
    FDocument = std::move(doc);
    Id = FDocument->DocumentElement()->Attribute("Id");
    FileName = path;
    Name = LanguageName;
    return true;
}

std::string TLanguage::GetText(const std::string& Key)
{
    if (!LoadAttempted)
        Load(Name);
    if (FDocument && !LoadFailed)
        if (const TXmlNode* node = FDocument->DocumentElement()->FindChild(Key))
            return node->Text();
    return std::string();
}

bool TLanguage::IsLoaded()
{
    if (!LoadAttempted)
        Load(Name);
    return FDocument && !LoadFailed;
}

std::string LangText(const std::string& Key)
{
    return CurrentLanguage ? CurrentLanguage->GetText(Key) : std::string();
}
