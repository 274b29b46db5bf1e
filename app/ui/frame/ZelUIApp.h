// The windows' side of the application: where the skin pictures are looked
// for, the banner picture, the program's icon.
#pragma once

#include <QString>

class TImage;

class TUIApp {
public:
    // The skin folder: the program folder's "Skin/tarvo/" unless set.
    QString SkinFolder() const;
    void SetSkinFolder(const QString& Folder) { FSkinFolder = Folder; }
    // Loads "video.jpg" of the skin folder into the image when it exists.
    void LoadBannerImage(TImage* Image) const;
    // The program's icon for every window (task switchers, window lists).
    void SetApplicationIcon() const;

private:
    QString FSkinFolder;
};

// Exists for the whole run of the program.
extern TUIApp* UIApp;
