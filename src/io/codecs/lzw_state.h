// The coding state of one LZW strip and the shape of the procedures that code rows with it: all
// that the parameter record needs to know of the codec to hold replaceable coders.
#pragma once

#include <cstdint>
#include <memory>

class TStream;

struct LzwDecoderState;
struct LzwEncoderState;
struct LzwStateDeleter {
  void operator()(LzwDecoderState* state) const;
  void operator()(LzwEncoderState* state) const;
};
// A strip's coding state, owned by the caller (released with it on every way out).
using LzwDecoderStatePtr = std::unique_ptr<LzwDecoderState, LzwStateDeleter>;
using LzwEncoderStatePtr = std::unique_ptr<LzwEncoderState, LzwStateDeleter>;

using TiffLzwDecoderProc = const uint8_t* (*)(const uint8_t* data, int32_t rowLength,
                                              LzwDecoderStatePtr& state);
using TiffLzwEncoderProc = void (*)(const uint8_t* data, int32_t count, TStream& stream,
                                    LzwEncoderStatePtr& state);
