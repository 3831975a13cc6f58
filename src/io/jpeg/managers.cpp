/*
 * Feeds libjpeg from a stream and writes its output to one through fixed blocks of kBlockSize
 * bytes, and turns its errors into jumps. The error manager must be in cinfo->err before a source
 * or destination is installed, since both keep a pointer to it. Libjpeg then calls back here
 * whenever a block runs empty or full. Failures leave by one longjmp, with either a recorded text
 * and code or a pending exception waiting for the caller.
 */
#include "io/jpeg/managers.h"

#include <cstring>

#include "io/codecs/write_checked.h"

namespace jpegglue {

namespace {

// The function that last called setjmp on m.jump must still be running; the value 1 makes that
// setjmp return nonzero.
[[noreturn]] void JumpBack(ErrorManager& m) {
  std::longjmp(m.jump, 1);
}

void ErrorExit(j_common_ptr cinfo) {
  ErrorManager& m = ErrorsOf(cinfo);
  m.failed = true;
  m.code = m.pub.msg_code;
  m.text[0] = '\0';
  // The saved library formatter is called because pub.format_message now yields empty text.
  if (m.formatStandard) m.formatStandard(cinfo, m.text);
  if (m.abortFlag) *m.abortFlag = true;
  JumpBack(m);
}

// Warnings are counted and decoding goes on; trace messages are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
  ErrorManager& m = ErrorsOf(cinfo);
  if (level < 0) {
    ++m.warnings;
    ++m.pub.num_warnings;
  }
}

void OutputNothing(j_common_ptr) {}
void FormatNothing(j_common_ptr, char* buffer) {
  buffer[0] = '\0';
}
// Clears only the message code, so warning counts carry on across streams read with the same
// manager.
void ResetErrorManager(j_common_ptr cinfo) {
  ErrorsOf(cinfo).pub.msg_code = 0;
}

SourceManager& SourceOf(j_decompress_ptr cinfo) {
  return *reinterpret_cast<SourceManager*>(cinfo->src);
}

// Nothing to prepare: PointSourceAt has already left the buffer empty, which makes libjpeg ask for
// data first.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// When the stream has nothing more, an end-of-image marker stands in for the missing rest, so
// that libjpeg finishes the image from what it has; a stream that gave nothing at all is an abort.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  SourceManager& s = SourceOf(cinfo);
  int64_t n = 0;
  if (!CallGuarded(*s.errors, [&] { n = s.stream->Read(s.buffer, kBlockSize); }))
    LeaveWithPending(reinterpret_cast<j_common_ptr>(cinfo));
  if (n <= 0) {
    // Running dry after some data is only a warning, so a truncated image keeps the rows it has.
    if (!s.anyRead && s.errors->abortFlag) *s.errors->abortFlag = true;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s.buffer[0] = 0xFF;
    s.buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    s.anyRead = true;
  }
  s.pub.next_input_byte = s.buffer;
  s.pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

// Skips by consuming blocks, not by seeking: with 30 bytes buffered and 100 to skip, 30 are
// dropped, a refill follows and the other 70 come off the new block.
void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  SourceManager& s = SourceOf(cinfo);
  size_t left = static_cast<size_t>(count);
  while (left > s.pub.bytes_in_buffer) {
    left -= s.pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  s.pub.next_input_byte += left;
  s.pub.bytes_in_buffer -= left;
}

DestinationManager& DestinationOf(j_compress_ptr cinfo) {
  return *reinterpret_cast<DestinationManager*>(cinfo->dest);
}

void WriteBlock(j_compress_ptr cinfo, size_t count) {
  DestinationManager& d = DestinationOf(cinfo);
  if (!CallGuarded(*d.errors, [&] { WriteChecked(*d.stream, *d.abortFlag, d.buffer, count); }))
    LeaveWithPending(reinterpret_cast<j_common_ptr>(cinfo));
}

void InitDestination(j_compress_ptr cinfo) {
  DestinationManager& d = DestinationOf(cinfo);
  d.pub.next_output_byte = d.buffer;
  d.pub.free_in_buffer = kBlockSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  // Libjpeg calls this with the buffer completely full, so the whole block is written without
  // consulting free_in_buffer.
  WriteBlock(cinfo, kBlockSize);
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  // Only the used part goes out: with 536 bytes free, 65000 are written.
  WriteBlock(cinfo, kBlockSize - DestinationOf(cinfo).pub.free_in_buffer);
}

}  // namespace

ErrorManager& ErrorsOf(j_common_ptr cinfo) {
  return *reinterpret_cast<ErrorManager*>(cinfo->err);
}

jpeg_error_mgr* InstallErrorManager(ErrorManager& m, bool& abortFlag) {
  jpeg_std_error(&m.pub);
  // Must come after jpeg_std_error and before format_message is replaced, or the library's
  // formatter would be lost.
  m.formatStandard = m.pub.format_message;  // the standard message table, for error texts
  m.pub.error_exit = ErrorExit;
  m.pub.emit_message = EmitMessage;
  m.pub.output_message = OutputNothing;
  m.pub.format_message = FormatNothing;
  m.pub.reset_error_mgr = ResetErrorManager;
  m.abortFlag = &abortFlag;
  return &m.pub;
}

void Refuse(j_common_ptr cinfo, const char* text) {
  ErrorManager& m = ErrorsOf(cinfo);
  m.failed = true;
  m.code = 0;
  // Longer texts are cut; strncpy adds no terminator then, so the last byte is set by hand.
  std::strncpy(m.text, text, sizeof m.text - 1);
  m.text[sizeof m.text - 1] = '\0';
  if (m.abortFlag) *m.abortFlag = true;
  JumpBack(m);
}

// Leaves failed and the abort flag untouched; the exception in pending is what reports this
// failure.
void LeaveWithPending(j_common_ptr cinfo) {
  JumpBack(ErrorsOf(cinfo));
}

void InstallSource(j_decompress_ptr cinfo, SourceManager& source, uint8_t* buffer) {
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInputBuffer;
  source.pub.skip_input_data = SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.pub.next_input_byte = nullptr;
  source.pub.bytes_in_buffer = 0;
  source.buffer = buffer;
  source.errors = &ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo));
  cinfo->src = &source.pub;
}

// Called after InstallSource and again for each further stream; resetting anyRead makes the
// empty-stream test apply to each one separately.
void PointSourceAt(SourceManager& source, TStream& stream) {
  source.stream = &stream;
  source.anyRead = false;
  source.pub.next_input_byte = nullptr;
  source.pub.bytes_in_buffer = 0;
}

void InstallDestination(j_compress_ptr cinfo, DestinationManager& dest, TStream& stream,
                        uint8_t* buffer, bool& abortFlag) {
  // The buffer position and free count are left to InitDestination, which libjpeg calls when
  // compression starts.
  dest.pub.init_destination = InitDestination;
  dest.pub.empty_output_buffer = EmptyOutputBuffer;
  dest.pub.term_destination = TermDestination;
  dest.stream = &stream;
  dest.buffer = buffer;
  dest.abortFlag = &abortFlag;
  dest.errors = &ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo));
  cinfo->dest = &dest.pub;
}

}  // namespace jpegglue
