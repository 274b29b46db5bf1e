// MOVREL_API marks what libmovrel.so exports. The library is built with
// hidden symbol visibility, so everything else stays inside it.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define MOVREL_API __attribute__((visibility("default")))
#else
#define MOVREL_API
#endif
