#include "png/filter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "png/paeth.h"
#include "png/png_object.h"

namespace png {

namespace {

// Each candidate treats the first s bytes apart, where left and upper-left are 0, so that
// the loop over the rest runs without a test per byte.
void SubCandidate(const uint8_t* raw, size_t n, size_t s, uint8_t* out) {
  const size_t head = std::min(s, n);
  std::memcpy(out, raw, head);
  for (size_t i = head; i < n; ++i)
    out[i] = static_cast<uint8_t>(raw[i] - raw[i - s]);
}

void UpCandidate(const uint8_t* raw, const uint8_t* prior, size_t n, uint8_t* out) {
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(raw[i] - prior[i]);
}

void AverageCandidate(const uint8_t* raw, const uint8_t* prior, size_t n, size_t s, uint8_t* out) {
  const size_t head = std::min(s, n);
  for (size_t i = 0; i < head; ++i)
    out[i] = static_cast<uint8_t>(raw[i] - (prior[i] >> 1));
  for (size_t i = head; i < n; ++i)
    out[i] = static_cast<uint8_t>(raw[i] - ((prior[i] + raw[i - s]) >> 1));
}

void PaethCandidate(const uint8_t* raw, const uint8_t* prior, size_t n, size_t s, uint8_t* out) {
  const size_t head = std::min(s, n);
  // With left and upper-left 0 the predictor gives the byte above.
  for (size_t i = 0; i < head; ++i)
    out[i] = static_cast<uint8_t>(raw[i] - prior[i]);
  for (size_t i = head; i < n; ++i)
    out[i] = static_cast<uint8_t>(raw[i] - PaethNeighbour(raw[i - s], prior[i], prior[i - s]));
}

// Positions from 2 on whose byte repeats one of the two bytes before it.
int64_t Score(const uint8_t* row, size_t n) {
  int64_t score = 0;
  for (size_t j = 2; j < n; ++j)
    score += (row[j] == row[j - 1]) | (row[j] == row[j - 2]);
  return score;
}

}  // namespace

uint8_t ChooseFilterType(uint8_t filter_set, const uint8_t* raw, const uint8_t* prior, size_t n,
                         size_t s, FilterCandidates& rows) {
  if (filter_set & FilterBit(kFilterSub)) SubCandidate(raw, n, s, rows[kFilterSub].data());
  if (filter_set & FilterBit(kFilterUp)) UpCandidate(raw, prior, n, rows[kFilterUp].data());
  if (filter_set & FilterBit(kFilterAverage)) {
    AverageCandidate(raw, prior, n, s, rows[kFilterAverage].data());
  }
  if (filter_set & FilterBit(kFilterPaeth)) {
    PaethCandidate(raw, prior, n, s, rows[kFilterPaeth].data());
  }

  if (filter_set == 0 || filter_set == FilterBit(kFilterNone)) return kFilterNone;
  if (std::has_single_bit(filter_set)) return static_cast<uint8_t>(std::countr_zero(filter_set));
  uint8_t best = kFilterNone;
  int64_t best_score = 0;
  for (uint8_t type = kFilterNone; type <= kFilterPaeth; ++type) {
    if ((filter_set & FilterBit(static_cast<FilterType>(type))) == 0) continue;
    const int64_t score = Score(type == kFilterNone ? raw : rows[type].data(), n);
    if (score > best_score) {
      best = type;
      best_score = score;
    }
  }
  return best;
}

}  // namespace png
