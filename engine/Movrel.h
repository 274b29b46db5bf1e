// Movrel, the conversion engine: the one header its front ends include.
//
// A front end fills one TConvertFlagV per task and one TConfigFlagV for the
// batch, hands them to a TConvertThreadV and from then on hears about the
// batch only through the four messages posted to the window handle it named
// (see AllocateHWnd below) and through the two callbacks of TConfigFlagV.
//
// libmovrel.so exports only what is marked MOVREL_API; this header and the
// headers it includes are the whole public surface:
//   MovrelRecords.h  job records, callbacks, messages
//   MovrelFormats.h  the format table as records, bit rates, time units
//   MovrelVersion.h  the engine's version and those of FFmpeg, giflib, Qt
//   Qelclasses.h     message transport (AllocateHWnd, PostMessage) and the
//                    thread base TSafeThread
//   Qelfunction.h    the function library (files, folders, picture kinds,
//                    MsgBox, Exception and RaiseError)
//   Qellog.h         the log (TLog, LogObj, MsgOut)
//   QuitSignals.h    HandleQuitSignals: SIGINT, SIGTERM ... handled on the
//                    event loop
//   Graphics.h       the bitmap TBitmap
//   GDIPlus.h        TGPImage, TGPBitmap, TGPGraphics (what the custom-draw
//                    callback draws with)
//   Gdiputils.h      GPImageSize (its other routines stay inside)
//   GIFImage.h       the GIF reader TGIFImage / TGIFSubImage (its delay
//                    limits GIFDelayExp .. stay inside)
//   ConvertThread.h  the worker TConvertThreadV
//
// Text is UTF-8 throughout (std::string).
#pragma once

#include "MovrelExport.h"
#include "MovrelFormats.h"
#include "MovrelRecords.h"
#include "MovrelVersion.h"

#include "GDIPlus.h"
#include "GIFImage.h"
#include "Gdiputils.h"
#include "Graphics.h"
#include "Qelclasses.h"
#include "Qelfunction.h"
#include "Qellog.h"
#include "QuitSignals.h"

#include "ConvertThread.h"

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
// duration applied, as the engine counts them.
MOVREL_API int GifTaskVideoFrameCount(TGIFImage* Gif, const TConvertFlagV& Task);
