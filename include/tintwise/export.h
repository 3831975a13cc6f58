// What the library exports. Everything else in it is hidden, so a program can only reach what
// these headers declare.
#pragma once

#if defined(_WIN32)
#define TINTWISE_API
#else
#define TINTWISE_API __attribute__((visibility("default")))
#endif
