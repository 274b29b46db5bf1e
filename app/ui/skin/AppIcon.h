// The program's icon, drawn with QPainter at any size: the one drawing behind
// the installed hicolor icons, the window's icon and the skin's title icons
// and About banner (SkinAppIcon).
#pragma once

#include <QByteArray>
#include <QImage>

// The icon as a square ARGB picture of Size x Size pixels.
QImage DrawAppIcon(int Size);
// The same icon as scalable vector graphics (the drawing for 32 pixels and
// more), for the desktop's scalable icon folder.
QByteArray AppIconSvg();
