// trim-bench: how fast our codec decodes and encodes beside libpng and the zlib floor, how
// long the border scan takes beside the decode, and the time and peak memory of the whole
// trim tool run on a copy of each file. See bench/README.md for the columns and a run.
// The measuring is in measure.cc and level_table.cc, the tables and JSON in report.cc (the
// text tables themselves in text_table.cc), the command line in options.cc.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_images.h"
#include "bench/level_table.h"
#include "bench/measure.h"
#include "bench/options.h"
#include "bench/report.h"
#include "bench/text_table.h"
#include "bench/timing.h"
#include "png/module.h"

namespace bench {

namespace {

// zlib's and libdeflate's levels on the rows of every PNG image, then summed over each size.
int RunLevelTable(const Options& options) {
  std::vector<ImageLevels> measured;
  ForEachImage(options, true, [&](const BenchImage& image, const std::string& size, double) {
    try {
      const Bytes rows = FilteredRows(image.bytes);
      std::cerr << "  " << image.name << " " << size << "\n";
      measured.push_back({image.name, size, MeasureLevels(rows, options.runs)});
    } catch (const std::exception& error) {
      std::cerr << "trim-bench: " << image.name << ": " << ErrorText(error) << "\n";
    }
  });
  PrintLevelTables(measured, options.runs, std::cout);
  return 0;
}

int Run(const Options& options) {
  if (options.level_table) return RunLevelTable(options);
  if (::access(options.trim.c_str(), X_OK) != 0) {
    std::cerr << "trim-bench: no trim program at " << options.trim << " (see --trim)\n";
    return 2;
  }
  const Machine machine = DescribeMachine();
  std::vector<Row> rows;
  ForEachImage(options, false,
               [&](const BenchImage& image, const std::string& size, double megapixels) {
                 const Row& row = rows.emplace_back(Measure(options, image, size, megapixels));
                 std::cerr << "  " << row.name << " " << row.size << ": decode "
                           << Ms(row.decode_ours) << " ms, encode " << Ms(row.encode_ours)
                           << " ms, trim " << Ms(row.trim) << " ms\n";
               });
  std::optional<CopyRow> copy;
  if (options.copy_width > 0 && options.Wants("bmp-vs-cp")) {
    copy = MeasureCopy(options);
    std::cerr << "  bmp-vs-cp: trim " << Ms(copy->trim) << " ms, cp " << Ms(copy->cp) << " ms\n";
  }

  const std::vector<Check> checks = Checks(rows, copy);
  PrintTables(options, machine, rows, copy, checks, std::cout);
  const bool failed = PrintProblems(rows, copy, std::cout);
  if (!options.json.empty()) WriteJson(options.json, options, machine, rows, copy, checks);
  return failed ? 1 : 0;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
  bench::StartChildLauncher();
  const png::CodecModule codec;
  const bench::Options options = bench::ParseOptions(argc, argv);
  int status = 1;
  try {
    status = bench::Run(options);
  } catch (const std::exception& error) {
    std::cerr << "trim-bench: " << bench::ErrorText(error) << "\n";
  }
  // The folder for the copies, whichever way the run ended.
  std::error_code ignored;
  std::filesystem::remove_all(options.tmp, ignored);
  return status;
}
