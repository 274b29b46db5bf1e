/*
 * Turns the project's logo settings into an immutable overlay and draws it on frames. FromProject
 * loads the picture once, before conversion; MakeOverlayProc wraps the result in a hook, and each
 * hook call reaches DrawLogo, which works out the position from that call's frame size.
 */
#include "LogoOverlay.h"

#include "Movrel.h"
#include "ZelProj.h"

#include <QFile>
#include <QImageReader>

QPoint LogoPlace(int Position, int W, int H, int LogoW, int LogoH, int MarginX, int MarginY)
{
    // On a 640 x 480 frame, a 100 x 50 logo with margins of 10 lands at (530, 420) for position 3.
    switch (Position) {
    case 0: return {MarginX, MarginY};
    case 1: return {W - MarginX - LogoW, MarginY};
    case 2: return {MarginX, H - MarginY - LogoH};
    case 3: return {W - MarginX - LogoW, H - MarginY - LogoH};
    // Margins play no part here; a logo larger than the frame gets negative coordinates and is
    // cropped on both sides.
    default: return {(W - LogoW) / 2, (H - LogoH) / 2};
    }
}

TLogoOverlay::TLogoOverlay(QImage Logo, int Position, int MarginX, int MarginY)
    : FLogo(Logo.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
      FPosition(Position),
      FMarginX(MarginX),
      FMarginY(MarginY)
{
}

std::shared_ptr<const TLogoOverlay> TLogoOverlay::FromProject(const TZelProj& Proj, std::string* Error)
{
    // Error stays untouched here, so callers tell "no logo wanted" from a failure by its text, not
    // by the null result.
    if (!Proj.UseLogo)
        return nullptr;
    // Opened by the name's bytes; a missing file, a folder or a FIFO is refused.
    QFile file;
    if (!FileExists(Proj.LogoFile) || !OpenFileBytes(file, Proj.LogoFile)) {
        if (Error)
            *Error = "The logo picture is no file: " + Proj.LogoFile;
        return nullptr;
    }
    QImageReader reader(&file);
    QImage logo = reader.read();
    if (logo.isNull()) {
        if (Error)
            *Error = "Cannot read the logo picture " + Proj.LogoFile + ": " + reader.errorString().toStdString();
        return nullptr;
    }
    return std::make_shared<const TLogoOverlay>(std::move(logo), Proj.LogoPosition, Proj.LogoMarginX,
                                                Proj.LogoMarginY);
}

QPoint TLogoOverlay::Place(int W, int H) const
{
    return LogoPlace(FPosition, W, H, FLogo.width(), FLogo.height(), FMarginX, FMarginY);
}

void TLogoOverlay::DrawFrameOverlay(TGPGraphics* Graphic, int W, int H, int /*Frame*/, int /*Count*/) const
{
    DrawLogo(Graphic, W, H);
}

void TLogoOverlay::DrawLogo(TGPGraphics* Graphic, int W, int H) const
{
    if (!Graphic || FLogo.isNull())
        return;
    const QPoint at = Place(W, H);
    Graphic->Painter().drawImage(at, FLogo);
}

TCustomDrawGIFProc MakeOverlayProc(std::shared_ptr<const TLogoOverlay> Overlay)
{
    if (!Overlay)
        return {};
    // The captured shared pointer keeps the overlay alive as long as any copy of the hook exists.
    return [Overlay](TGPGraphics* Graphic, int W, int H, int Frame, int Count) {
        Overlay->DrawFrameOverlay(Graphic, W, H, Frame, Count);
    };
}
