// Test helper: appends numbered lines to a log file through TLog, as a
// second process sharing the program's log would.
//   pelova_log_writer <file> <tag> <count> <length>
// Each line is "<tag> <n> " followed by 'x' up to <length> characters.
#include "Qellog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <file> <tag> <count> <length>\n", argv[0]);
        return 2;
    }
    TLog log(argv[1], "MX_PELOVA_Log");
    const std::string tag = argv[2];
    const int count = std::atoi(argv[3]);
    const size_t length = static_cast<size_t>(std::atol(argv[4]));
    for (int i = 0; i < count; ++i) {
        std::string line = tag + " " + std::to_string(i) + " ";
        if (line.size() < length)
            line.append(length - line.size(), 'x');
        log.LogMsg(line);
    }
    return 0;
}
