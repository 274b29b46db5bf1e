// The logo the project draws over every output frame or picture.
//
// The picture is read on the UI thread before a conversion starts and handed
// to the worker as an immutable object; the worker's drawing touches nothing
// else (no window, no project).
#pragma once

#include "Movrel.h"

#include <QImage>
#include <QPoint>

#include <memory>
#include <string>

class TZelProj;

// Top-left corner of a LogoW x LogoH logo on a W x H frame. Position: 0 top
// left, 1 top right, 2 bottom left, 3 bottom right, anything else centred;
// margins from the nearer edges; halves rounded toward zero.
QPoint LogoPlace(int Position, int W, int H, int LogoW, int LogoH, int MarginX, int MarginY);

class TLogoOverlay {
public:
    TLogoOverlay(QImage Logo, int Position, int MarginX, int MarginY);

    // The project's logo as it stands now, or nullptr when the project uses
    // none or its file is no readable picture (Error then says why).
    static std::shared_ptr<const TLogoOverlay> FromProject(const TZelProj& Proj, std::string* Error = nullptr);

    // The engine's custom-draw hook: the logo, whatever the frame number.
    void DrawFrameOverlay(TGPGraphics* Graphic, int W, int H, int Frame, int Count) const;
    // Draws the logo in its own size at its place on a W x H frame.
    void DrawLogo(TGPGraphics* Graphic, int W, int H) const;

    const QImage& Logo() const { return FLogo; }
    QPoint Place(int W, int H) const;

private:
    const QImage FLogo;
    const int FPosition;
    const int FMarginX;
    const int FMarginY;
};

// A custom-draw hook holding the overlay; empty when Overlay is nullptr.
TCustomDrawGIFProc MakeOverlayProc(std::shared_ptr<const TLogoOverlay> Overlay);
