// Work in pieces that must finish in order: each piece is fetched in turn (say, its bytes
// read from a stream), worked on the shared workers, and handed back on the calling thread in
// the order of the pieces (say, its progress reported, or its bytes written), as soon as it and
// every piece before it are done.
#pragma once

#include <cstdint>
#include <functional>

// A step of piece `index` on thread `lane`: lanes are 0 .. threads - 1, and no two threads use
// the same lane at once (so that a lane may keep buffers of its own).
using PieceStep = std::function<void(int64_t index, int lane)>;

// For i in [0, count): fetch(i), one at a time and in the order of i; then work(i), on any of
// up to half `window` threads, at most `window` indexes ahead of the last one done; then, on the
// calling thread and in the order of i, done(i) as soon as work(0..i) have returned. done
// returning false stops: nothing more is fetched, running work finishes, and no later done is
// called. The first exception from any of them is rethrown here once every thread has stopped.
void RunInOrder(int64_t count, int64_t window, const PieceStep& fetch, const PieceStep& work,
                const std::function<bool(int64_t)>& done);

// The lanes RunInOrder would use for this window.
int OrderedRunLanes(int64_t count, int64_t window);

// The threads RunInOrder may use, the caller's included: the shared workers', unless limited.
int OrderedRunThreads();
// Limits them (1: all on the caller); 0 lifts the limit.
void LimitOrderedRunThreads(int threads);
