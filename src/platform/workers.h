// Work split into independent pieces, run on worker threads and the calling thread together.
// Threads live for one call: nothing is left running between calls (or after a library that
// holds this code is unloaded).
#pragma once

#include <cstdint>
#include <functional>

// Threads a call runs on, the caller's included: the processors this process may use, unless
// set. 1 runs everything on the caller.
int WorkerCount();
// Sets the count for later calls (at least 1); 0 goes back to the processors' count.
void SetWorkerCount(int count);

// Calls body(begin, end) over [0, count) in chunks of `grain` indexes (the last one shorter)
// and returns when all are done. The first exception a body throws is rethrown once the running
// chunks have returned; chunks not yet begun are then skipped.
void ParallelFor(int64_t count, int64_t grain,
                 const std::function<void(int64_t begin, int64_t end)>& body);

// For i in [0, count): fetch(i), one at a time and in the order of i; then work(i), on any of
// up to half `window` threads, at most `window` indexes ahead of the last one done; then, on the
// calling thread and in the order of i, done(i) as soon as work(0..i) have returned. done
// returning false stops: nothing more is fetched, running work finishes, and no later done is
// called. The first exception from any of them is rethrown here once every thread has stopped.
void RunInOrder(int64_t count, int64_t window, const std::function<void(int64_t)>& fetch,
                const std::function<void(int64_t)>& work, const std::function<bool(int64_t)>& done);
