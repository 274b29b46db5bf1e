// A hidden switch for tools/screenshots.sh: with PELOVA_SCREENSHOT set to
// "name:file.png[,name:file.png...]" the program opens each named window on
// its own, saves a picture of the screen around it and ends. Names:
// output-video, output-audio, output-image, output-logo, output-loop,
// options, overwrite, overwrite-long, about, message.
#pragma once

#include <QString>

// Returns the process's exit code: 0 when every picture was saved.
int TakeScreenshots(const QString& Request);
