// Reads CPUID leaves only when leaf 0 says they exist: old processors return garbage (or the
// highest leaf's data) for leaves beyond their maximum.
#include "crypto/CpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define ZOF_HAVE_CPUID 1
#endif

namespace {

struct CpuRating {
    uint32_t level = 0;
    bool aes = false;
    bool sha = false;
    bool avx2 = false;
    bool bmi2 = false;
    bool pclmul = false;
};

#ifdef ZOF_HAVE_CPUID
// The register-save mask the system enabled. AVX state is usable only when the system saves
// both the SSE and the AVX halves on a thread switch (bits 1 and 2).
uint32_t EnabledStateMask()
{
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    return low;
}
#endif

CpuRating RateProcessor()
{
    CpuRating rating;
#ifdef ZOF_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) return rating;
    const unsigned maxLeaf = a;
    unsigned ecx1 = 0, edx1 = 0, ebx7 = 0;
    if (maxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        ecx1 = c;
        edx1 = d;
    }
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        ebx7 = b;
    }
    if (ebx7 & (1u << 5)) rating.level = 5;
    else if (ecx1 & (1u << 19)) rating.level = 4;
    else if (ecx1 & (1u << 9)) rating.level = 3;
    else if (edx1 & (1u << 26)) rating.level = 2;
    else if (edx1 & (1u << 25)) rating.level = 1;
    rating.aes = (ecx1 & (1u << 25)) != 0;
    rating.sha = (ebx7 & (1u << 29)) != 0 && (ecx1 & (1u << 19)) != 0;
    // The CPUID bit alone says the processor has AVX2; a system that does not save the wide
    // registers would fault on the first instruction, so the wide code also needs XSAVE
    // enabled by the system (leaf 1, ECX bit 27) and the AVX state in its mask.
    const bool osSavesWide = (ecx1 & (1u << 27)) != 0 && (EnabledStateMask() & 6u) == 6u;
    rating.avx2 = rating.level == 5 && osSavesWide;
    // BMI2 works on general registers only: no system support is involved.
    rating.bmi2 = (ebx7 & (1u << 8)) != 0;
    rating.pclmul = (ecx1 & (1u << 1)) != 0 && (ecx1 & (1u << 19)) != 0;
#endif
    return rating;
}

// A function-local static is initialised exactly once even when two threads ask at the same
// moment, and before any hash or cipher can run.
const CpuRating& Rating()
{
    static const CpuRating rating = RateProcessor();
    return rating;
}

// Rate at start-up so that the first hash pays nothing.
const bool ratedAtStartUp = (Rating(), true);

}  // namespace

uint32_t ProcessorLevel() { return Rating().level; }

bool HasAesInstructions() { return Rating().aes; }

bool HasShaInstructions() { return Rating().sha; }

bool HasAvx2() { return Rating().avx2; }

bool HasBmi2() { return Rating().bmi2; }

bool HasPclmul() { return Rating().pclmul; }
