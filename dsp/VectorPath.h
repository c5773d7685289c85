#pragma once

namespace lumiro
{
// The instruction sets the stages' inner loops can run on. Every path gives
// the same bits: each lane does the scalar code's operations in the scalar
// code's order, with no fused multiply-add (the sources build with
// -ffp-contract=off, and the wide paths are compiled for AVX2 or AVX-512F
// without FMA).
// A stage starts on the widest path this processor offers; tests force the
// others to compare them.
enum class VectorPath
{
    scalar, // one value at a time: the plain code, on every machine
    sse2,   // four lanes, part of every x86-64 processor
    avx2,   // eight lanes, chosen at run time where the processor has it
    avx512  // sixteen lanes (AVX-512F), likewise
};

// Whether this build has the x86 vector paths at all.
#if defined(__x86_64__) || defined(__i386__)
#define LUMIRO_X86_VECTOR_PATHS 1
#else
#define LUMIRO_X86_VECTOR_PATHS 0
#endif

// The widest path the processor (and the system, for the wide registers) supports.
VectorPath widestVectorPath();

// `wanted` if the processor supports it, else the widest path it does.
VectorPath supportedVectorPath(VectorPath wanted);

} // namespace lumiro
