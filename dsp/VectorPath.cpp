#include "dsp/VectorPath.h"

namespace lumiro
{
VectorPath widestVectorPath()
{
#if LUMIRO_X86_VECTOR_PATHS
    // Safe to call before static constructors have run; the check includes
    // the system's support for saving the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return VectorPath::avx512;
    return __builtin_cpu_supports("avx2") ? VectorPath::avx2 : VectorPath::sse2;
#else
    return VectorPath::scalar;
#endif
}

VectorPath supportedVectorPath(VectorPath wanted)
{
    const VectorPath widest = widestVectorPath();
    return static_cast<int>(wanted) <= static_cast<int>(widest) ? wanted : widest;
}

} // namespace lumiro
