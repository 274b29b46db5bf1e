// The GIF preview's pictures and timing as the engine composes them: a front
// end shows the frames a video will show.
#pragma once

#include "GIFImage.h"
#include "Graphics.h"
#include "MovrelExport.h"
#include "MovrelRecords.h"

#include <vector>

// -------------------------------------------------------- preview frames ---
// Composes frame Index of a loaded GIF into a new 24-bit picture of the
// logical screen size (Bmp receives it; the caller frees it). Starts at the
// last frame from which a correct picture can be composed, so earlier
// frames need not be drawn.
MOVREL_API void MakeSubImagePreviewBmp(TGIFImage* Gif, int Index, TColor BackColor, TBitmap*& Bmp);
// Turns Bmp (24-bit, logical screen size) from the picture of frame
// Index - 1 into that of frame Index, the same pixels MakeSubImagePreviewBmp
// gives, at the cost of that one frame; for Index 0 Bmp is cleared first.
// Walking a GIF's frames in order this way costs each frame once.
MOVREL_API void AdvancePreviewBmp(TGIFImage* Gif, int Index, TColor BackColor, TBitmap* Bmp);
// Video frames each GIF frame occupies in one play at FrameRate and Speed
// (|Speed| <= 1e-12 means 1); 0 for an empty frame. The engine's own timing.
MOVREL_API std::vector<int> GifVideoFrameCounts(TGIFImage* Gif, int FrameRate, double Speed);
// Video frames the whole video of Task has when its source is Gif (loaded,
// the layout is enough): its frame rate, speed, timing, replays and
// duration applied, as the engine counts them. For the animated picture
// formats: the steps of the animation (each GIF frame shown, before equal
// pictures are merged).
MOVREL_API int GifTaskVideoFrameCount(TGIFImage* Gif, const TConvertFlagV& Task);
