// The "before" of BM_TakeWithLooper: the looper as it was before its
// transport commands became events, built from the repository's history (see
// bench/CMakeLists.txt). A command did its memory work (zeroing the take,
// allocating the first layer and copying the take into it, allocating a pass)
// on the thread that pressed, and the new state began only once that was done;
// the audio step held a spin lock that the command took to publish the result.

#include "LooperStepHarness.h"
#include "looper/Looper.h" // the old one, extracted into the build tree

namespace
{
void BM_TakeWithOldLooper(benchmark::State& state)
{
    looperstep::takeCloseAndOpen<Looper>(state, [](Looper& looper) { looper.recordPressed(); });
}
} // namespace

BENCHMARK(BM_TakeWithOldLooper)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
