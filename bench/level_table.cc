/*
 * Times zlib at levels 1 to 9 and libdeflate at levels 1 to 12 on one shared buffer of filtered
 * rows, and makes those rows from a PNG file by re-encoding it with the benchmark's settings and
 * inflating its IDAT data again.
 */
#include "bench/level_table.h"

#include "bench/bench_images.h"
#include "bench/libdeflate_floor.h"
#include "bench/timing.h"
#include "bench/zlib_floor.h"
#include "platform/stream.h"
#include "png/png_object.h"

namespace bench {

std::vector<LevelFigure> MeasureLevels(const Bytes& rows, int runs) {
  std::vector<LevelFigure> figures;
  for (int level = 1; level <= 9; ++level)
    figures.push_back({"zlib", level});
  for (int level = 1; level <= 12; ++level)
    figures.push_back({"libdeflate", level});
  // One output buffer each, sized before the timing by a first run.
  std::vector<Bytes> outputs(figures.size());
  std::vector<TurnWork> works;
  for (size_t i = 0; i < figures.size(); ++i) {
    LevelFigure& figure = figures[i];
    Bytes& out = outputs[i];
    // Captures references into figures and outputs, so neither vector may grow after this loop.
    auto compress = [&figure, &out, &rows] {
      figure.bytes = figure.codec == "zlib" ? DeflateAtLevel(figure.level, rows, out)
                                            : LibdeflateDeflate(figure.level, rows, out);
    };
    // The first, untimed call grows out to the bound and records bytes, so timed runs reuse the
    // buffer without resizing.
    compress();
    works.push_back({compress, {}});
  }
  // Row i of times belongs to figures[i], in the same order as works.
  const std::vector<std::vector<double>> times = InterleavedRuns(runs, works);
  for (size_t i = 0; i < figures.size(); ++i)
    figures[i].ms = Median(times[i]);
  return figures;
}

Bytes FilteredRows(const Bytes& file) {
  platform::TMemoryStream stream{Bytes(file)};
  png::TPNGObject image;
  image.LoadFromStream(stream);
  SetBenchEncoding(image);
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return InflateAll(ConcatenatedIdat(out.Bytes()));
}

}  // namespace bench
