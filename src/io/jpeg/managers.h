// The managers libjpeg is driven through: the error manager that turns every libjpeg error into
// a jump back to the caller's setjmp point, and the stream-backed source and destination.
//
// A libjpeg error unwinds C frames, so it cannot be a C++ exception: error_exit longjmps to the
// setjmp of the function that made the libjpeg call. Such a function keeps every object with a
// destructor outside itself (in the job structure its caller owns), and the callbacks below never
// have one alive when they jump. Exceptions thrown by our own streams inside a callback are
// caught there, kept in the error manager and rethrown by the caller once libjpeg is left.
#pragma once

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstdint>
#include <exception>

#include "platform/stream.h"

namespace jpegglue {

constexpr int kBlockSize = 65536;  // source and destination buffers

struct ErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg knows only this part
  std::jmp_buf jump;
  bool* abortFlag = nullptr;  // set by an error; null while errors are to be ignored
  void (*formatStandard)(j_common_ptr, char*) = nullptr;
  char text[JMSG_LENGTH_MAX] = {};
  int code = 0;
  bool failed = false;
  int warnings = 0;
  std::exception_ptr pending;
};

// Fills m and returns what cinfo->err must point at (before jpeg_create_*).
jpeg_error_mgr* InstallErrorManager(ErrorManager& m, bool& abortFlag);

ErrorManager& ErrorsOf(j_common_ptr cinfo);

// Ends the libjpeg call in progress with the failure recorded under `text` (code 0): for the
// limits we put on untrusted streams beyond libjpeg's own. Never returns.
[[noreturn]] void Refuse(j_common_ptr cinfo, const char* text);

// Runs f; an exception it throws is kept in m.pending and false returned, so that the caller
// can jump out of libjpeg with no exception in flight.
template <class F>
bool CallGuarded(ErrorManager& m, F&& f) {
  try {
    f();
    return true;
  } catch (...) {
    m.pending = std::current_exception();
    return false;
  }
}

// Back to the setjmp point after CallGuarded failed. Never returns.
[[noreturn]] void LeaveWithPending(j_common_ptr cinfo);

struct SourceManager {
  jpeg_source_mgr pub;  // first
  TStream* stream = nullptr;
  uint8_t* buffer = nullptr;  // kBlockSize bytes, owned by the caller
  bool anyRead = false;       // a byte of the current stream was delivered
  ErrorManager* errors = nullptr;
};

void InstallSource(j_decompress_ptr cinfo, SourceManager& source, uint8_t* buffer);
// Makes the next read come from the stream's position, dropping what is buffered.
void PointSourceAt(SourceManager& source, TStream& stream);

struct DestinationManager {
  jpeg_destination_mgr pub;  // first
  TStream* stream = nullptr;
  uint8_t* buffer = nullptr;  // kBlockSize bytes, owned by the caller
  ErrorManager* errors = nullptr;
  bool* abortFlag = nullptr;  // a short write sets it
};

void InstallDestination(j_compress_ptr cinfo, DestinationManager& dest, TStream& stream,
                        uint8_t* buffer, bool& abortFlag);

}  // namespace jpegglue
