// The main window's built-in pictures ("TMainForm...."); drawn with the
// palette and helpers of DefaultSkin.h.
#include "DefaultSkin.h"

QImage DrawMainSkinImage(const QString& Name)
{
    Q_UNUSED(Name);
    return QImage();
}
