#pragma once

#include "looper/LoopLayer.h"

#include <malloc.h>

namespace lumiro
{
// Memory the process holds for its data: the heap, and the loop buffers, which
// the looper maps from the system itself.
inline double heapBytes()
{
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd) +
           static_cast<double>(LoopLayer::bytesHeld());
}

} // namespace lumiro
