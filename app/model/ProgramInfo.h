// What the program knows about itself before anything is created: its maker
// and product names, and the folders that depend on the environment only
// (the user's settings, state and data folders, the program's own folder).
#pragma once

#include <string>

// Build constants: two display texts; the title is both with a blank between.
extern const char* const MakerName;
extern const char* const ProductName;
std::string AppTitle();

// The user's data folder with a trailing '/': $XDG_DATA_HOME, else
// ~/.local/share.
std::string GetAppDataPath();
// GetAppDataPath() + MakerName/ProductName/: the temporary folder lives
// there (earlier versions kept the settings and the log there too). Depends
// on the environment only, so it is known before the application object
// exists; so do the two folders below.
std::string DataPath();
// $XDG_CONFIG_HOME (else ~/.config) + MakerName/ProductName/: the settings.
std::string ConfigPath();
// $XDG_STATE_HOME (else ~/.local/state) + MakerName/ProductName/: the log.
std::string LogPath();
// Moves the file Name (the settings) from DataPath(), where earlier versions
// kept it, to ConfigPath() when only the old one exists: renamed, or, across
// file systems, copied by a complete checked write and then removed.
// Returns a line for the log: what was moved, or why it stays; "" when
// there was nothing to move.
std::string MoveOldSettings(const std::string& Name);
// The folder of the program file, with a trailing '/'.
std::string ProgramFolder();
