// trim-bench: how fast our codec decodes and encodes beside libpng and the zlib floor, how
// long the border scan takes beside the decode, and the time and peak memory of the whole
// trim tool run on a copy of each file. See bench/README.md for the columns and a run.
// The measuring is in measure.cc and level_table.cc, the tables and JSON in report.cc, the
// command line in options.cc.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "bench/level_table.h"
#include "bench/measure.h"
#include "bench/options.h"
#include "bench/report.h"
#include "bench/timing.h"
#include "png/module.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

std::string MegapixelLabel(double megapixels) {
  std::ostringstream label;
  label << megapixels << "MP";
  return label.str();
}

// zlib's and libdeflate's levels on the rows of every PNG image, then summed over each size.
int RunLevelTable(const Options& options) {
  std::vector<ImageLevels> measured;
  std::vector<BenchImage> images;
  for (const double megapixels : options.sizes) {
    int width;
    int height;
    SizeForMegapixels(megapixels, width, height);
    for (const ImageClass& image_class : ImageClasses()) {
      if (image_class.format != FileFormat::kPng || !options.Wants(image_class.name)) continue;
      const Bytes rows = FilteredRows(image_class.make(width, height, options.seed));
      std::cerr << "  " << image_class.name << " " << MegapixelLabel(megapixels) << "\n";
      measured.push_back(
          {image_class.name, MegapixelLabel(megapixels), MeasureLevels(rows, options.runs)});
    }
  }
  if (!options.dir.empty()) {
    std::vector<std::string> skipped;
    for (const BenchImage& image : ImagesOfFolder(options.dir, skipped)) {
      if (image.format != FileFormat::kPng || !options.Wants(image.name)) continue;
      try {
        const Bytes rows = FilteredRows(image.bytes);
        std::cerr << "  " << image.name << "\n";
        measured.push_back({image.name, "file", MeasureLevels(rows, options.runs)});
      } catch (const std::exception& error) {
        std::cerr << "trim-bench: " << image.name << ": " << ErrorText(error) << "\n";
      }
    }
  }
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
  auto measured = [&](const Row& row) {
    std::cerr << "  " << row.name << " " << row.size << ": decode " << Ms(row.decode_ours)
              << " ms, encode " << Ms(row.encode_ours) << " ms, trim " << Ms(row.trim) << " ms\n";
    rows.push_back(row);
  };
  for (const double megapixels : options.sizes) {
    int width;
    int height;
    SizeForMegapixels(megapixels, width, height);
    for (const ImageClass& image_class : ImageClasses()) {
      if (!options.Wants(image_class.name)) continue;
      BenchImage image;
      image.name = image_class.name;
      image.format = image_class.format;
      image.width = width;
      image.height = height;
      try {
        image.bytes = image_class.make(width, height, options.seed);
      } catch (const std::exception& error) {
        std::cerr << "trim-bench: making " << image.name << ": " << ErrorText(error) << "\n";
        continue;
      }
      measured(Measure(options, image, MegapixelLabel(megapixels), megapixels));
    }
  }
  if (!options.dir.empty()) {
    std::vector<std::string> skipped;
    for (const BenchImage& image : ImagesOfFolder(options.dir, skipped)) {
      if (options.Wants(image.name)) measured(Measure(options, image, "file", 0));
    }
    for (const std::string& text : skipped)
      std::cerr << "trim-bench: skipped " << text << "\n";
  }
  std::optional<CopyRow> copy;
  if (options.copy_width > 0 && options.Wants("bmp-vs-cp")) {
    copy = MeasureCopy(options);
    std::cerr << "  bmp-vs-cp: trim " << Ms(copy->trim) << " ms, cp " << Ms(copy->cp) << " ms\n";
  }
  std::error_code ignored;
  fs::remove_all(options.tmp, ignored);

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
  try {
    return bench::Run(options);
  } catch (const std::exception& error) {
    std::cerr << "trim-bench: " << bench::ErrorText(error) << "\n";
    std::filesystem::remove_all(options.tmp);
    return 1;
  }
}
