// The program's icon, drawn with QPainter at any size (the window's icon and
// the installed hicolor icons come from here).
#pragma once

#include <QImage>

// The icon as a square ARGB picture of Size x Size pixels.
QImage DrawAppIcon(int Size);
