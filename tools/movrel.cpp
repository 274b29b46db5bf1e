// movrel: the engine's command-line converter. It uses only the engine's
// public header.
#include "Movrel.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::fprintf(stderr, "usage: movrel frames IN.gif OUTDIR\n");
    return 2;
}
