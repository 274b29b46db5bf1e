// Translated texts by key from one language file: Languages/<Name>.xml in
// the program folder. Each text is a direct child element of the root; the
// element name is the key (exact case), its text the translation.
#pragma once

#include <memory>
#include <string>

class TXmlDocument;

class TLanguage {
public:
    TLanguage();
    ~TLanguage();
    TLanguage(const TLanguage&) = delete;
    TLanguage& operator=(const TLanguage&) = delete;

    // True when the file was found and parsed. A missing file changes
    // nothing; a file that does not parse shows "Load language failed,
    // please check!" and leaves the object failed for good.
    bool Load(const std::string& LanguageName);
    // The translation, "" when there is none. The first call of an object
    // that was never loaded tries the language Name.
    std::string GetText(const std::string& Key);
    bool IsLoaded();

    std::string Id;          // root's "Id" attribute of the loaded file
    std::string FileName;    // full path of the loaded file
    bool LoadFailed = false;
    bool LoadAttempted = false;
    std::string Name = "Default";
    // Folder of the language files, with trailing '/'; the program folder's
    // "Languages/" unless set otherwise.
    std::string LanguagePath;

private:
    std::unique_ptr<TXmlDocument> FDocument;
};

extern TLanguage* CurrentLanguage;

// CurrentLanguage->GetText(Key), or "" when there is no language object.
std::string LangText(const std::string& Key);
