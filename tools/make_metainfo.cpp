// Writes the AppStream file from its template, with what the engine's format
// table says the program offers: @PELOVA_VIDEO_FORMATS@ becomes "AVI, PSP,
// ... and MPEG-2" (each format's family name once, in the program's order),
// @PELOVA_VIDEO_FORMAT_COUNT@ the number of offered formats as a word
// ("Nine"), and @PROJECT_VERSION@ the version.
//
//   make_metainfo TEMPLATE OUT VERSION
#include "MovrelFormats.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string FormatNames()
{
    std::vector<std::string> names;
    for (TVideoFormat f : OfferedFormats()) {
        const std::string name = ALL_VFS[f].FamilyName;
        bool known = false;
        for (const std::string& n : names)
            known = known || n == name;
        if (!known)
            names.push_back(name);
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

std::string CountWord(size_t Count)
{
    static const char* const words[] = {"No",       "One",      "Two",      "Three",   "Four",    "Five",
                                        "Six",      "Seven",    "Eight",    "Nine",    "Ten",     "Eleven",
                                        "Twelve",   "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen",
                                        "Eighteen", "Nineteen", "Twenty"};
    return Count < std::size(words) ? words[Count] : std::to_string(Count);
}

void ReplaceAll(std::string& Text, const std::string& From, const std::string& To)
{
    for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
        Text.replace(at, From.size(), To);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_metainfo TEMPLATE OUT VERSION\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    ReplaceAll(text, "@PELOVA_VIDEO_FORMATS@", FormatNames());
    ReplaceAll(text, "@PELOVA_VIDEO_FORMAT_COUNT@", CountWord(OfferedFormats().size()));
    ReplaceAll(text, "@PROJECT_VERSION@", argv[3]);

    // Written whole under a name of its own, then renamed over OUT.
    const std::string part = std::string(argv[2]) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::remove(part.c_str());
            std::fprintf(stderr, "cannot write %s\n", part.c_str());
            return 1;
        }
    }
    if (std::rename(part.c_str(), argv[2]) != 0) {
        std::remove(part.c_str());
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
