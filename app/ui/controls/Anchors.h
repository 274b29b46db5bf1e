// Anchors: a control keeps its distances to the parent's edges it is anchored
// to when the parent resizes (left and right, or top and bottom, stretch it).
// Design geometry: positions and sizes given in pixels at 96 dpi.
#pragma once

class QWidget;
class QRect;

enum TAnchor : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
constexpr int akLeftTop = akLeft | akTop;
constexpr int akAll = akLeft | akTop | akRight | akBottom;

// Anchors the control; the distances are taken from its geometry now.
void SetAnchors(QWidget* Control, int Anchors);
// Takes the distances again from the control's current geometry (after a
// layout routine moved it). Nothing for a control without anchors.
void ResetAnchors(QWidget* Control);
// Resizes the control; its anchored children follow at once, also while it
// is hidden (Qt holds a hidden widget's resize event back until it shows).
void ResizeControl(QWidget* Control, int Width, int Height);

// The control's anchors (akLeft | akTop when none were set).
int GetAnchors(const QWidget* Control);

// The factor design pixels are multiplied by: the screen's logical dpi / 96
// (1 when Qt scales the whole window itself, as it does by default).
double DesignScale();
int DesignPixels(int Value);
// Places a control at design pixels (scaled by DesignScale).
void SetDesignGeometry(QWidget* Control, int Left, int Top, int Width, int Height);
