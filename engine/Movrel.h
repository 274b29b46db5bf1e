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
//   MovrelFormats.h  the table of formats and encoders, bit rates, time units
//   MovrelVersion.h  the engine's version and those of FFmpeg, giflib, Qt
//   Qelclasses.h     message transport (AllocateHWnd, PostMessage) and the
//                    thread base TSafeThread
//   Qelfunction.h    the function library (files, folders, picture kinds,
//                    Exception and RaiseError)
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
//   MovrelPreview.h  the preview's frames and the engine's frame counts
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
#include "MovrelPreview.h"
