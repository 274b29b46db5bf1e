// What the program knows about itself before anything is created: its maker
// and product names, and the folders that depend on the environment only
// (the user's data folder, the program's own folder).
#pragma once

#include <string>

// Build constants: two display texts; the title is both with a blank between.
extern const char* const MakerName;
extern const char* const ProductName;
std::string AppTitle();

// The user's data folder with a trailing '/': $XDG_DATA_HOME, else
// ~/.local/share.
std::string GetAppDataPath();
// GetAppDataPath() + MakerName/ProductName/: the configuration, the log files
// and the temporary folder live there. Depends on the environment only, so it
// is known before the application object exists.
std::string DataPath();
// The folder of the program file, with a trailing '/'.
std::string ProgramFolder();
