#include "png/adler32.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace png {

namespace {

constexpr uint32_t kModulus = 65521;
// The most bytes whose sums fit in 32 bits before the modulus must be taken (zlib's NMAX).
constexpr size_t kMaxRun = 5552;

uint32_t Adler32Plain(uint32_t adler, const uint8_t* bytes, size_t size) {
  uint32_t s1 = adler & 0xFFFF;
  uint32_t s2 = adler >> 16;
  while (size > 0) {
    const size_t run = std::min(size, kMaxRun);
    for (size_t i = 0; i < run; ++i) {
      s1 += bytes[i];
      s2 += s1;
    }
    bytes += run;
    size -= run;
    s1 %= kModulus;
    s2 %= kModulus;
  }
  return (s2 << 16) | s1;
}

#if defined(__x86_64__)
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

__attribute__((target("ssse3"))) uint32_t SumLanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// 32 bytes a step: s1 grows by their sum, s2 by 32 times s1 before the step plus the bytes
// weighted 32 down to 1. Each lane's share of s2 is part of a sum that fits in 32 bits for
// runs of up to kMaxRun bytes, so the lanes never overflow.
__attribute__((target("ssse3"))) uint32_t Adler32Ssse3(uint32_t adler, const uint8_t* bytes,
                                                       size_t size) {
  constexpr size_t kStep = 32;
  constexpr size_t kStepsPerRun = kMaxRun / kStep;
  uint32_t s1 = adler & 0xFFFF;
  uint32_t s2 = adler >> 16;
  const __m128i weights_high =
      _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i weights_low = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  while (size >= kStep) {
    const size_t steps = std::min(size / kStep, kStepsPerRun);
    size -= steps * kStep;
    // s1 before each step, summed over the steps (times 32 at the end).
    __m128i before = _mm_cvtsi32_si128(static_cast<int>(s1 * steps));
    __m128i sum = zero;
    __m128i weighted = _mm_cvtsi32_si128(static_cast<int>(s2));
    for (size_t k = 0; k < steps; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
      bytes += kStep;
      before = _mm_add_epi32(before, sum);
      sum = _mm_add_epi32(sum, _mm_sad_epu8(a, zero));
      sum = _mm_add_epi32(sum, _mm_sad_epu8(b, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(a, weights_high), ones));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(b, weights_low), ones));
    }
    weighted = _mm_add_epi32(weighted, _mm_slli_epi32(before, 5));
    s1 = (s1 + SumLanes(sum)) % kModulus;
    s2 = SumLanes(weighted) % kModulus;
  }
  return Adler32Plain((s2 << 16) | s1, bytes, size);
}
#endif

}  // namespace

uint32_t Adler32Update(uint32_t adler, const uint8_t* bytes, size_t size) {
#if defined(__x86_64__)
  if (HasSsse3()) return Adler32Ssse3(adler, bytes, size);
#endif
  return Adler32Plain(adler, bytes, size);
}

}  // namespace png
