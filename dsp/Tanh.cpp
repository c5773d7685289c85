#include "dsp/Tanh.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumiro
{
namespace
{
// The library's constants, bit for bit: ln 2 split so that k * ln2Hi is
// exact, and the coefficients of its rational approximation of expm1.
constexpr float invLn2 = 0x1.715476p+0f;
constexpr float ln2Hi = 0x1.62e300p-1f;
constexpr float ln2Lo = 0x1.2fefa2p-17f;
constexpr float q1 = -0x1.111112p-5f;
constexpr float q2 = 0x1.a01a02p-10f;
constexpr float q3 = -0x1.4ce19ap-14f;
constexpr float q4 = 0x1.0cfca8p-18f;
constexpr float q5 = -0x1.afdb76p-23f;

// Bit patterns of |x| where the library's tanh changes branch.
constexpr std::int32_t tanhTiny = 0x24000000;      // 2^-55: x * (1 + x)
constexpr std::int32_t tanhOne = 0x3f800000;       // 1: expm1(2|x|) above, expm1(-2|x|) below
constexpr std::int32_t tanhSaturated = 0x41b00000; // 22: +-1
constexpr std::int32_t infinity = 0x7f800000;

// ... and where its expm1 does, for the arguments tanh gives it.
constexpr std::int32_t expm1Tiny = 0x33000000;       // 2^-25: the argument itself
constexpr std::int32_t expm1HalfLn2 = 0x3eb17218;    // ln2/2: no reduction, k = 0
constexpr std::int32_t expm1OneAndHalf = 0x3f851592; // 1.5 ln2: k = +-1

// The lanes' helpers return vectors by value, but every one of them is inlined
// into a function compiled for its instruction set: no call ever crosses an ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

// Float to int by truncation and back, as the library's conversions do. Per
// width outside the lanes' template: this compiler does not convert vector
// types that depend on a template's parameter.
template <int lanes> struct Conversions;
#define LUMIRO_TANH_CONVERSIONS(lanes)                                                             \
    template <> struct Conversions<lanes>                                                          \
    {                                                                                              \
        typedef float F __attribute__((vector_size(lanes * sizeof(float))));                       \
        typedef std::int32_t I __attribute__((vector_size(lanes * sizeof(float))));                \
        __attribute__((always_inline)) static I truncateToInt(const F& v)                          \
        {                                                                                          \
            return __builtin_convertvector(v, I);                                                  \
        }                                                                                          \
        __attribute__((always_inline)) static F toFloat(const I& v)                                \
        {                                                                                          \
            return __builtin_convertvector(v, F);                                                  \
        }                                                                                          \
    };
LUMIRO_TANH_CONVERSIONS(4)
LUMIRO_TANH_CONVERSIONS(8)
LUMIRO_TANH_CONVERSIONS(16)
#undef LUMIRO_TANH_CONVERSIONS

template <int lanes> struct TanhLanes
{
    typedef float F __attribute__((vector_size(lanes * sizeof(float))));
    typedef std::int32_t I __attribute__((vector_size(lanes * sizeof(float))));
    typedef std::uint32_t U __attribute__((vector_size(lanes * sizeof(float))));

    template <class V>
    __attribute__((always_inline)) static V pick(const I& mask, const V& whenSet,
                                                 const V& otherwise)
    {
        return (V)((mask & (I)whenSet) | (~mask & (I)otherwise));
    }

    __attribute__((always_inline)) static F splat(float v) { return F{} + v; }
    __attribute__((always_inline)) static I splat(std::int32_t v) { return I{} + v; }

    // expm1(y) as the library computes it, for y in (-2, 0) and [2, 44): the
    // arguments tanh of |x| below 22 gives it.
    __attribute__((always_inline)) static F expm1(const F& y)
    {
        const I hy = (I)y & 0x7fffffff;
        const I negative = (I)y < 0;

        // k: the nearest multiple of ln 2, by adding +-1/2 and truncating. The
        // clamp only keeps lanes that are not used from converting out of range.
        const F half = pick(negative, splat(-0.5f), splat(0.5f));
        const F bounded = pick(hy < 0x42800000, y, splat(0.0f));
        const F nearest = invLn2 * bounded + half;
        I k = Conversions<lanes>::truncateToInt(nearest);
        k = pick(hy < expm1OneAndHalf, pick(negative, splat(-1), splat(1)), k);
        k = pick(hy <= expm1HalfLn2, splat(0), k);

        const F kf = Conversions<lanes>::toFloat(k);
        const F hi = y - kf * ln2Hi;
        const F lo = kf * ln2Lo;
        const F r = hi - lo;
        const F c = (hi - r) - lo;

        const F hfx = 0.5f * r;
        const F hxs = r * hfx;
        const F r1 = 1.0f + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
        const F t = 3.0f - r1 * hfx;
        F e = hxs * ((r1 - t) / (6.0f - r * t));
        const F whenZero = r - (r * e - hxs);
        e = (r * (e - c) - c) - hxs;
        const F whenMinusOne = 0.5f * (r - e) - 0.5f;

        // Scaling by 2^k adds k to the exponent's bits. Far from zero the
        // library forms 1 - (e - r) first and takes 1 off after; for k up to
        // 22 it starts from 1 - 2^-k; above, from r - (e + 2^-k) + 1.
        const F twoToMinusK = (F)((U)(127 - k) << 23);
        const I far = (k <= -2) | (k > 56);
        const I large = (k >= 23) & ~far;
        const F start = pick(far, splat(1.0f), 1.0f - twoToMinusK);
        const F near = start - (e - r);
        const F above = (r - (e + twoToMinusK)) + 1.0f;
        F scaled = (F)((U)pick(large, above, near) + ((U)k << 23));
        scaled = pick(far, scaled - 1.0f, scaled);

        F out = pick(k == 0, whenZero, pick(k == -1, whenMinusOne, scaled));
        return pick(hy < expm1Tiny, y, out);
    }

    __attribute__((always_inline)) static F tanh(const F& x)
    {
        const I bits = (I)x;
        const I ix = bits & 0x7fffffff;
        const F a = (F)ix;
        const I fromOne = ix >= tanhOne;

        const F t = expm1(pick(fromOne, a + a, a * -2.0f));
        F z = pick(fromOne, 1.0f - 2.0f / (t + 2.0f), -t / (t + 2.0f));
        z = pick(ix >= tanhSaturated, splat(1.0f), z);
        z = (F)((I)z ^ (bits & (std::int32_t)0x80000000));

        z = pick(ix < tanhTiny, x * (1.0f + x), z);
        // A NaN comes back quiet, with its sign and payload.
        return pick(ix > infinity, (F)(bits | 0x00400000), z);
    }

    __attribute__((always_inline)) static void run(float* values, int count)
    {
        int i = 0;
        for (; i + lanes <= count; i += lanes)
        {
            F v;
            std::memcpy(&v, values + i, sizeof v);
            v = tanh(v);
            std::memcpy(values + i, &v, sizeof v);
        }
        if (i < count)
        {
            // The rest in the low lanes, zeros above them.
            const size_t bytes = sizeof(float) * (size_t)(count - i);
            F v{};
            std::memcpy(&v, values + i, bytes);
            v = tanh(v);
            std::memcpy(values + i, &v, bytes);
        }
    }
};

#if LUMIRO_X86_VECTOR_PATHS
void tanhSse2(float* values, int count)
{
    TanhLanes<4>::run(values, count);
}

__attribute__((target("avx2"))) void tanhAvx2(float* values, int count)
{
    TanhLanes<8>::run(values, count);
}

__attribute__((target("avx512f"))) void tanhAvx512(float* values, int count)
{
    TanhLanes<16>::run(values, count);
}
#else
// Four lanes wide, in whatever registers the machine has (NEON on arm64).
void tanhFourLanes(float* values, int count)
{
    TanhLanes<4>::run(values, count);
}
#endif

} // namespace

void tanhInLanes(float* values, int count, VectorPath path)
{
#if LUMIRO_X86_VECTOR_PATHS
    switch (path)
    {
    case VectorPath::scalar:
        break;
    case VectorPath::sse2:
        return tanhSse2(values, count);
    case VectorPath::avx2:
        return tanhAvx2(values, count);
    case VectorPath::avx512:
        return tanhAvx512(values, count);
    }
    for (int i = 0; i < count; ++i)
        values[i] = std::tanh(values[i]);
#else
    // The scalar path is the only one here, and it is the lanes.
    (void)path;
    tanhFourLanes(values, count);
#endif
}

namespace
{
float fromBits(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::uint32_t toBits(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Values from every branch of the library's tanh and its expm1, from both
// sides of every boundary between them, and from where k steps, with both
// signs, NaNs and infinities among them.
std::vector<float> probeValues()
{
    std::vector<std::uint32_t> centres = {0,
                                          1,
                                          0x00800000,
                                          (std::uint32_t)tanhTiny,
                                          0x32800000,
                                          0x3e317218,
                                          0x3f051592,
                                          (std::uint32_t)tanhOne,
                                          (std::uint32_t)tanhSaturated,
                                          0x7f7fffff};
    for (int k = 2; k <= 64; ++k)
        centres.push_back(toBits((float)((k - 0.5) * 0.6931471805599453 / 2.0)));

    std::vector<float> probes;
    for (const std::uint32_t centre : centres)
        for (std::uint32_t offset = 0; offset < 48; ++offset)
            for (const std::uint32_t sign : {0u, 0x80000000u})
            {
                probes.push_back(fromBits((centre + offset) | sign));
                if (centre >= offset)
                    probes.push_back(fromBits((centre - offset) | sign));
            }

    // Spread over all finite magnitudes, a scrambled walk through the patterns.
    std::uint32_t state = 12345;
    for (int i = 0; i < 8192; ++i)
    {
        state = state * 1664525u + 1013904223u;
        probes.push_back(fromBits(state % 0x7f800000u | (state & 0x80000000u)));
    }
    for (const std::uint32_t special : {0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc00000u,
                                        0x7f800001u, 0x7fa12345u, 0xffbfffffu})
        probes.push_back(fromBits(special));
    return probes;
}

#if LUMIRO_X86_VECTOR_PATHS
bool lanesMatchLibrary()
{
    const std::vector<float> probes = probeValues();
    for (const VectorPath path : {VectorPath::sse2, VectorPath::avx2, VectorPath::avx512})
    {
        if (supportedVectorPath(path) != path)
            continue;
        std::vector<float> lanes = probes;
        tanhInLanes(lanes.data(), (int)lanes.size(), path);
        for (size_t i = 0; i < probes.size(); ++i)
            if (toBits(lanes[i]) != toBits(std::tanh(probes[i])))
                return false;
    }
    return true;
}
#else
// Off x86 the library at hand is not the one the sound is made of: the GNU C
// library for arm64 is compiled with its multiply-adds fused, so its float
// tanh rounds differently from the x86-64 one for about one value in 30,000.
// The lanes, unfused, give the x86-64 library's bits; they are held to that
// library's results over the same probes, as recorded there.
bool lanesMatchLibrary()
{
    std::vector<float> lanes = probeValues();
    tanhFourLanes(lanes.data(), (int)lanes.size());
    return tanhDigest(lanes) == tanhX86LibraryProbeDigest;
}
#endif

// Decided once as the library loads, before any audio runs.
#if LUMIRO_X86_VECTOR_PATHS
const bool lanesInUse = LUMIRO_X86_VECTOR_PATHS && lanesMatchLibrary();
#else
const bool lanesInUse = lanesMatchLibrary();
#endif
} // namespace

std::vector<float> tanhProbeValues()
{
    return probeValues();
}

std::uint64_t tanhDigest(const std::vector<float>& values)
{
    std::uint64_t digest = 0xcbf29ce484222325u;
    for (const float v : values)
    {
        digest ^= toBits(v);
        digest *= 0x100000001b3u;
    }
    return digest;
}

void tanhInPlace(float* values, int count, VectorPath path)
{
#if LUMIRO_X86_VECTOR_PATHS
    tanhInLanes(values, count, lanesInUse ? path : VectorPath::scalar);
#else
    if (lanesInUse)
        return tanhInLanes(values, count, path);
    for (int i = 0; i < count; ++i)
        values[i] = std::tanh(values[i]);
#endif
}

float tanhOf(float value)
{
#if LUMIRO_X86_VECTOR_PATHS
    return std::tanh(value);
#else
    if (!lanesInUse)
        return std::tanh(value);
    // The delay's tape takes one value at a time, inside its feedback: one
    // lane of four, without the run's copies through memory.
    return TanhLanes<4>::tanh(TanhLanes<4>::F{value})[0];
#endif
}

bool tanhLanesInUse()
{
    return lanesInUse;
}

} // namespace lumiro
