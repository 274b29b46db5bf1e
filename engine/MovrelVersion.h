// The engine's version and the versions of the libraries it runs on, for a
// front end's --version.
#pragma once

#include "MovrelExport.h"

#include <string>
#include <utility>
#include <vector>

// The engine's own version ("1.0.0").
MOVREL_API std::string MovrelVersion();
// Each library the engine runs on with the version in use, in the order
// FFmpeg, giflib, Qt: {"FFmpeg", "5.1.6 (libavcodec 59.37.100, ...)"},
// {"giflib", "5.2.1"}, {"Qt", "6.4.2"}. FFmpeg and Qt are asked at run time
// (the libraries the dynamic linker found); giflib tells its version only
// to the compiler.
MOVREL_API std::vector<std::pair<std::string, std::string>> LibraryVersions();
