// Linked into every program of the ThreadSanitizer build. The sanitizer cannot see the
// synchronisation inside the prebuilt TBB library, so each hand-over of a parallel
// loop's work to a TBB worker would read as a data race in the loop's body. Here every
// loop runs on the thread that starts it: races between the program's own threads stay
// visible, races between the chunks of one loop do not.
#include <tbb/global_control.h>

namespace {

// Never destroyed: lifting the limit at exit would start workers while the process ends.
[[maybe_unused]] const tbb::global_control* const serial_loops =
    new tbb::global_control(tbb::global_control::max_allowed_parallelism, 1);

}  // namespace
