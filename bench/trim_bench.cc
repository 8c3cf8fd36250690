// trim-bench: how fast our codec decodes and encodes beside libpng and the zlib floor, how
// long the border scan takes beside the decode, and the time and peak memory of the whole
// trim tool run on a copy of each file. See bench/README.md for the columns and a run.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "bench/level_table.h"
#include "bench/libdeflate_floor.h"
#include "bench/timing.h"
#include "bench/zlib_floor.h"
#include "platform/bitmap.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "png/chunk_ihdr.h"
#include "png/libdeflate_layer.h"
#include "png/module.h"
#include "png/png_object.h"
#include "trim/border.h"
#ifdef TRIM_BENCH_HAVE_LIBPNG
#include "bench/libpng_side.h"
#endif

namespace {

#ifdef TRIM_BENCH_HAVE_LIBPNG
constexpr bool kHaveLibpng = true;
#else
constexpr bool kHaveLibpng = false;
#endif

using bench::Bytes;
using bench::FileFormat;
namespace fs = std::filesystem;

// A measured time or figure that may be missing (a column without libpng, a failed step).
using Figure = std::optional<double>;

struct Options {
  int runs = 5;
  // Quick figures get more rounds, until their turns have timed this much work.
  double min_time = 2;
  std::vector<double> sizes = {1, 4, 16};
  std::string dir;
  std::string json;
  std::string filter;
  uint64_t seed = 1;
  std::string trim = TRIM_BENCH_TRIM_PATH;
  std::string tmp;
  int copy_width = 8000;  // the BMP against cp row; 0 leaves it out
  int copy_height = 6000;
  bool level_table = false;  // zlib's and libdeflate's levels instead of the usual tables
};

struct Row {
  std::string name;
  std::string size;  // "1MP" for generated images, "file" for those of a folder
  FileFormat format = FileFormat::kPng;
  int colour_type = -1;  // from the PNG header; -1 for BMP files
  int width = 0;
  int height = 0;
  // The megapixels the bounds go by: those asked for a generated image, else the image's.
  double megapixels = 0;
  int64_t file_bytes = 0;
  // decode_floor is zlib's inflate, decode_ld libdeflate's; encode_floor zlib's deflate at
  // level 9, encode_ld libdeflate's at the level our encoder uses.
  Figure decode_ours, decode_libpng, decode_floor, decode_ld;
  Figure encode_ours, encode_libpng, encode_floor, encode_ld;
  // Bytes of image data (the IDAT payloads) of each encode of the same rows.
  int64_t idat_ours = 0, idat_libpng = 0, idat_zlib9 = 0, idat_ld = 0;
  // Ours against the others, as medians of the ratios of each round (timed in turns).
  Figure decode_vs_libpng, decode_vs_floor, decode_vs_ld;
  Figure encode_vs_libpng, encode_vs_floor, encode_vs_ld;
  Figure border;
  Figure border_share;  // the border scan against our decode
  trim::ContentBox box;
  Figure trim;
  Figure trim_rss_mb;
  std::optional<bool> samples_match;  // ours and libpng decoded to the same samples
  std::vector<std::string> errors;
};

struct CopyRow {
  int width = 0;
  int height = 0;
  int64_t file_bytes = 0;
  Figure cp, cp_over, copy_fsync, trim, trim_rss_mb;
  // The trim against each copy, as medians of the ratios of each round.
  Figure trim_vs_cp, trim_vs_cp_over, trim_vs_copy_fsync;
  std::vector<std::string> errors;
};

// The border scan as a percentage of our decode.
Figure BorderPercent(const Row& row) {
  return row.border_share ? Figure(*row.border_share * 100) : std::nullopt;
}

double DecodedBytes24(int width, int height) {
  return 3.0 * width * height;
}

Figure RssRatio(const Figure& rss_mb, int width, int height) {
  if (!rss_mb || width <= 0 || height <= 0) return std::nullopt;
  return *rss_mb * 1024 * 1024 / DecodedBytes24(width, height);
}

std::string ErrorText(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const platform::Exception*>(&error)) {
    return std::string(ours->ClassName()) + ": " + ours->Message();
  }
  return error.what();
}

// Runs a step and records its failure instead of ending the row.
bool Step(Row& row, const char* what, const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    row.errors.push_back(std::string(what) + ": " + ErrorText(error));
    return false;
  }
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The whole tool on a fresh copy of the file (the copy is not timed, and leaves the file in
// the page cache).
bench::ChildRun TrimCopy(const Options& options, const std::string& source,
                         const std::string& target) {
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  return bench::RunChild({options.trim, target});
}

// The tool on a fresh copy for every run; the peak resident set is the largest of the runs.
void MeasureTrim(const Options& options, const std::string& source, const std::string& extension,
                 Figure& time, Figure& rss, std::vector<std::string>& errors) {
  const std::string target = options.tmp + "/run" + extension;
  std::vector<double> times;
  double peak = 0;
  for (int i = 0; i < options.runs; ++i) {
    const bench::ChildRun run = TrimCopy(options, source, target);
    if (!run.succeeded) {
      errors.push_back("trim: " + run.failure);
      fs::remove(target);
      return;
    }
    times.push_back(run.ms);
    peak = std::max(peak, run.peak_rss_mb);
  }
  fs::remove(target);
  time = bench::Median(times);
  rss = peak;
}

// Compares our decoded buffer with libpng's rows where the two hold the same samples in the
// same layout: packed or 8-bit samples, blue-green-red colour, and colour with alpha, which
// libpng interleaves and ours keeps in a plane of its own.
#ifdef TRIM_BENCH_HAVE_LIBPNG
std::optional<bool> SameSamples(const png::TPNGObject& ours, const bench::LibpngImage& theirs) {
  const png::TChunkIHDR& header = ours.ImageHeader();
  if (header.Width != theirs.width || header.Height != theirs.height) return false;
  const int bits = header.BufferBitsPerPixel();
  const bool with_alpha = theirs.colour_type == 6 || theirs.colour_type == 4;
  for (uint32_t y = 0; y < theirs.height; ++y) {
    const uint8_t* mine = ours.GetRowAddress(static_cast<int>(y));
    const uint8_t* row = theirs.pixels.data() + y * theirs.row_bytes;
    if (with_alpha) {
      const uint8_t* alpha = header.AlphaBuffer.get() + static_cast<size_t>(y) * header.Width;
      const int colours = theirs.colour_type == 6 ? 3 : 1;
      for (uint32_t x = 0; x < theirs.width; ++x, row += colours + 1) {
        if (std::memcmp(mine + x * colours, row, colours) != 0 || alpha[x] != row[colours]) {
          return false;
        }
      }
      continue;
    }
    // Our 2-bit samples are widened to 4 bits: not comparable byte for byte.
    if (bits != theirs.bit_depth * (theirs.colour_type == 2 ? 3 : 1)) return std::nullopt;
    const size_t whole = static_cast<size_t>(theirs.width) * bits / 8;
    if (std::memcmp(mine, row, whole) != 0) return false;
    const int spare = static_cast<int>((static_cast<size_t>(theirs.width) * bits) % 8);
    if (spare != 0) {
      const auto mask = static_cast<uint8_t>(0xFF00 >> spare);
      if ((mine[whole] & mask) != (row[whole] & mask)) return false;
    }
  }
  return true;
}
#endif

// Kinds of work timed in turns: each round runs each kind once.
struct Timed {
  Figure* figure;
  std::function<void()> work;
  std::function<void()> prepare = {};  // untimed, just before the work
  std::vector<double> times = {};      // of each round
};

// More rounds than --runs are made for quick figures, up to this many times as many.
constexpr int kMostRoundsPerRun = 20;

void TimeInTurns(const Options& options, std::vector<Timed>& timed) {
  std::vector<bench::TurnWork> works;
  for (const Timed& each : timed)
    works.push_back({each.work, each.prepare});
  std::vector<std::vector<double>> times = bench::InterleavedRuns(
      options.runs, works, options.min_time, kMostRoundsPerRun * options.runs);
  for (size_t i = 0; i < timed.size(); ++i) {
    timed[i].times = std::move(times[i]);
    *timed[i].figure = bench::Median(timed[i].times);
  }
}

// The median of the ratios of two kinds, round by round; nothing when either was not timed.
Figure Paired(const std::vector<Timed>& timed, const Figure* a, const Figure* b) {
  const Timed* first = nullptr;
  const Timed* second = nullptr;
  for (const Timed& each : timed) {
    if (each.figure == a) first = &each;
    if (each.figure == b) second = &each;
  }
  if (first == nullptr || second == nullptr || first->times.empty()) return std::nullopt;
  return bench::PairedRatio(first->times, second->times);
}

void MeasurePng(const Options& options, const bench::BenchImage& image, Row& row) {
  platform::TMemoryStream stream{Bytes(image.bytes)};
  png::TPNGObject decoded;
  if (!Step(row, "decode", [&] { decoded.LoadFromStream(stream); })) return;

  // The bitmap the tool scans, made from the image as the tool makes it.
  platform::TBitmap bitmap;
  Step(row, "bitmap", [&] { bitmap.Assign(decoded); });

  // Ours, libpng's and the floor's decodes of the same bytes, timed in turns.
  std::vector<Timed> decodes;
  decodes.push_back({&row.decode_ours, [&] {
                       stream.SetPosition(0);
                       png::TPNGObject again;
                       again.LoadFromStream(stream);
                     }});
#ifdef TRIM_BENCH_HAVE_LIBPNG
  bench::LibpngImage theirs;
  std::string error;
  if (bench::LibpngDecode(image.bytes, theirs, error)) {
    row.samples_match = SameSamples(decoded, theirs);
    decodes.push_back({&row.decode_libpng, [&] {
                         bench::LibpngImage fresh;
                         bench::LibpngDecode(image.bytes, fresh, error);
                       }});
  } else {
    row.errors.push_back("libpng decode: " + error);
  }
#endif
  const Bytes idat = bench::ConcatenatedIdat(image.bytes);
  Bytes inflated = bench::InflateAll(idat);
  Bytes inflated_ld(inflated.size());
  if (inflated.empty()) {
    row.errors.push_back("inflate: the image data is no whole zlib stream");
  } else {
    decodes.push_back({&row.decode_floor, [&] { bench::InflateInto(idat, inflated); }});
    if (bench::LibdeflateInflateInto(idat, inflated_ld) < 0) {
      row.errors.push_back("libdeflate inflate: refused the image data");
    } else {
      decodes.push_back({&row.decode_ld, [&] { bench::LibdeflateInflateInto(idat, inflated_ld); }});
    }
  }
  // The border scan in the same turns, to set against our decode: as in the tool, on the
  // bitmap made from an image just decoded (the decode and the bitmap are not timed).
  if (!bitmap.Empty()) {
    decodes.push_back({&row.border, [&] { row.box = trim::FindContentBox(bitmap); },
                       [&] {
                         stream.SetPosition(0);
                         png::TPNGObject again;
                         again.LoadFromStream(stream);
                         bitmap.Assign(again);
                       }});
  }
  Step(row, "decode", [&] { TimeInTurns(options, decodes); });
  row.decode_vs_libpng = Paired(decodes, &row.decode_ours, &row.decode_libpng);
  row.decode_vs_floor = Paired(decodes, &row.decode_ours, &row.decode_floor);
  row.decode_vs_ld = Paired(decodes, &row.decode_ours, &row.decode_ld);
  row.border_share = Paired(decodes, &row.border, &row.decode_ours);

  // Ours, libpng's and the floor's encodes, the floor on exactly the filtered scanlines our
  // encoder wrote (its IDAT data inflated again).
  decoded.SetCompressionLevel(bench::kLevel);
  decoded.SetFilterSet(png::FilterBit(png::kFilterSub));
  Bytes our_file;
  auto encode_ours = [&] {
    platform::TMemoryStream out;
    decoded.SaveToStream(out);
    our_file = std::move(out.Bytes());
  };
  if (!Step(row, "encode", encode_ours)) return;
  row.idat_ours = static_cast<int64_t>(bench::ConcatenatedIdat(our_file).size());
  std::vector<Timed> encodes;
  encodes.push_back({&row.encode_ours, encode_ours});
#ifdef TRIM_BENCH_HAVE_LIBPNG
  Bytes their_file;
  if (!theirs.pixels.empty()) {
    // A fresh output buffer every run, as our encode's memory stream is.
    auto encode_libpng = [&] {
      Bytes fresh;
      if (!bench::LibpngEncode(theirs, fresh, error)) throw std::runtime_error(error);
      their_file = std::move(fresh);
    };
    try {
      encode_libpng();
      row.idat_libpng = static_cast<int64_t>(bench::ConcatenatedIdat(their_file).size());
      encodes.push_back({&row.encode_libpng, encode_libpng});
    } catch (const std::exception& failure) {
      row.errors.push_back(std::string("libpng encode: ") + failure.what());
    }
  }
#endif
  const Bytes filtered = bench::InflateAll(bench::ConcatenatedIdat(our_file));
  Bytes floor_out;
  Bytes ld_out;
  if (filtered.empty()) {
    row.errors.push_back("deflate floor: our encode gave no whole zlib stream");
  } else {
    row.idat_zlib9 = bench::DeflateLevel9(filtered, floor_out);
    encodes.push_back({&row.encode_floor, [&] { bench::DeflateLevel9(filtered, floor_out); }});
    const int level = png::LibdeflateLevel(bench::kLevel);
    row.idat_ld = bench::LibdeflateDeflate(level, filtered, ld_out);
    encodes.push_back(
        {&row.encode_ld, [&, level] { bench::LibdeflateDeflate(level, filtered, ld_out); }});
  }
  Step(row, "encode", [&] { TimeInTurns(options, encodes); });
  row.encode_vs_libpng = Paired(encodes, &row.encode_ours, &row.encode_libpng);
  row.encode_vs_floor = Paired(encodes, &row.encode_ours, &row.encode_floor);
  row.encode_vs_ld = Paired(encodes, &row.encode_ours, &row.encode_ld);
}

void MeasureBmp(const Options& options, const bench::BenchImage& image, Row& row) {
  const int runs = options.runs;
  platform::TMemoryStream stream{Bytes(image.bytes)};
  platform::TBitmap bitmap;
  if (!Step(row, "decode", [&] { bitmap.LoadFromStream(stream); })) return;
  std::vector<Timed> decodes;
  decodes.push_back({&row.decode_ours, [&] {
                       stream.SetPosition(0);
                       platform::TBitmap again;
                       again.LoadFromStream(stream);
                     }});
  // As in the tool, the border scan reads a bitmap just loaded (not timed).
  decodes.push_back({&row.border, [&] { row.box = trim::FindContentBox(bitmap); },
                     [&] {
                       stream.SetPosition(0);
                       bitmap.LoadFromStream(stream);
                     }});
  Step(row, "decode", [&] { TimeInTurns(options, decodes); });
  row.border_share = Paired(decodes, &row.border, &row.decode_ours);
  Step(row, "encode", [&] {
    row.encode_ours = bench::MedianMs(runs, [&] {
      platform::TMemoryStream out;
      bitmap.SaveToStream(out);
    });
  });
}

// megapixels: those asked for a generated image, 0 for a file (its own are taken).
Row Measure(const Options& options, const bench::BenchImage& image, const std::string& size,
            double megapixels) {
  Row row;
  row.name = image.name;
  row.size = size;
  row.megapixels =
      megapixels > 0 ? megapixels : static_cast<double>(image.width) * image.height / 1e6;
  row.format = image.format;
  row.width = image.width;
  row.height = image.height;
  row.file_bytes = static_cast<int64_t>(image.bytes.size());
  if (image.format == FileFormat::kPng && image.bytes.size() > 25)
    row.colour_type = image.bytes[25];
  if (image.format == FileFormat::kPng) {
    MeasurePng(options, image, row);
  } else {
    MeasureBmp(options, image, row);
  }
  const std::string extension = image.format == FileFormat::kPng ? ".png" : ".bmp";
  const std::string source = options.tmp + "/source" + extension;
  try {
    WriteFile(source, image.bytes);
    MeasureTrim(options, source, extension, row.trim, row.trim_rss_mb, row.errors);
  } catch (const std::exception& error) {
    row.errors.push_back(std::string("trim: ") + error.what());
  }
  fs::remove(source);
  return row;
}

// Copies a file with read and write in blocks of 1 MiB and forces it to the disk, as the
// tool's own write does at its end; cp does not.
void CopyWithFsync(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> buffer(size_t{1} << 20);
  bool sound = in >= 0 && out >= 0;
  while (sound) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got <= 0) {
      sound = got == 0;
      break;
    }
    for (ssize_t done = 0; done < got && sound;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      sound = put > 0;
      done += put;
    }
  }
  if (sound) sound = ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  if (!sound) throw std::runtime_error("copy to " + to + " failed");
}

std::string CpPath() {
  for (const char* candidate : {"/bin/cp", "/usr/bin/cp"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "cp";
}

// The tool on a 24-bit BMP file beside copying the same file: cp as a child process (its
// start-up counts, as the tool's does) and an in-process copy with fsync.
CopyRow MeasureCopy(const Options& options) {
  CopyRow row;
  row.width = options.copy_width;
  row.height = options.copy_height;
  const std::string source = options.tmp + "/copy-source.bmp";
  const std::string target = options.tmp + "/copy-target.bmp";
  try {
    const Bytes file = bench::MakeBmpPhoto(row.width, row.height, options.seed);
    row.file_bytes = static_cast<int64_t>(file.size());
    WriteFile(source, file);
  } catch (const std::exception& error) {
    row.errors.push_back("making the file: " + ErrorText(error));
    return row;
  }
  // Each round copies with cp (to a new file, then over it), copies with fsync, and trims a
  // fresh copy of the file, so that the ratios compare runs made under the same conditions.
  const std::string cp = CpPath();
  const std::string trimmed = options.tmp + "/run.bmp";
  std::vector<double> cp_times;
  std::vector<double> cp_over_times;
  std::vector<double> fsync_times;
  std::vector<double> trim_times;
  double peak = 0;
  try {
    for (int i = 0; i < options.runs; ++i) {
      fs::remove(target);
      const bench::ChildRun run = bench::RunChild({cp, source, target});
      // cp again onto the copy it just made: it frees the old file's blocks and pages, as
      // the tool's rename over the old file does.
      const bench::ChildRun over = bench::RunChild({cp, source, target});
      if (!run.succeeded || !over.succeeded) {
        throw std::runtime_error("cp: " + (run.succeeded ? over.failure : run.failure));
      }
      fs::remove(target);
      fsync_times.push_back(bench::MedianMs(1, [&] { CopyWithFsync(source, target); }));
      const bench::ChildRun trim = TrimCopy(options, source, trimmed);
      if (!trim.succeeded) throw std::runtime_error("trim: " + trim.failure);
      cp_times.push_back(run.ms);
      cp_over_times.push_back(over.ms);
      trim_times.push_back(trim.ms);
      peak = std::max(peak, trim.peak_rss_mb);
    }
  } catch (const std::exception& error) {
    row.errors.push_back(error.what());
  }
  fs::remove(target);
  fs::remove(trimmed);
  fs::remove(source);
  if (trim_times.empty()) return row;
  row.cp = bench::Median(cp_times);
  row.cp_over = bench::Median(cp_over_times);
  row.copy_fsync = bench::Median(fsync_times);
  row.trim = bench::Median(trim_times);
  row.trim_rss_mb = peak;
  row.trim_vs_cp = bench::PairedRatio(trim_times, cp_times);
  row.trim_vs_cp_over = bench::PairedRatio(trim_times, cp_over_times);
  row.trim_vs_copy_fsync = bench::PairedRatio(trim_times, fsync_times);
  return row;
}

// --- Output -------------------------------------------------------------------------------

std::string Fixed(const Figure& value, int decimals) {
  if (!value) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

// Times under 10 ms with two decimals, under 100 with one, the rest whole.
std::string Ms(const Figure& value) {
  if (!value) return "-";
  return Fixed(value, *value < 10 ? 2 : *value < 100 ? 1 : 0);
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

class Table {
 public:
  void Header(std::vector<std::string> cells) { rows_.insert(rows_.begin(), std::move(cells)); }
  void Add(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  // The first two columns are left-aligned, the rest right-aligned.
  void Print(std::ostream& out) const {
    std::vector<size_t> widths;
    for (const auto& cells : rows_) {
      widths.resize(std::max(widths.size(), cells.size()), 0);
      for (size_t i = 0; i < cells.size(); ++i)
        widths[i] = std::max(widths[i], cells[i].size());
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
      std::string line;
      for (size_t i = 0; i < rows_[r].size(); ++i) {
        const std::string& cell = rows_[r][i];
        const std::string pad(widths[i] - cell.size(), ' ');
        if (i > 0) line += "  ";
        line += i < 2 ? cell + pad : pad + cell;
      }
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
      out << line << '\n';
      if (r == 0) out << std::string(line.size(), '-') << '\n';
    }
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

// The label of libdeflate's columns: its level for our level.
std::string LibdeflateLabel() {
  return "ld " + std::to_string(png::LibdeflateLevel(bench::kLevel));
}

// Bytes as KB, or "-" for none.
std::string Kilobytes(int64_t bytes) {
  return bytes > 0 ? Fixed(bytes / 1024.0, 1) : "-";
}

Figure BytesRatio(int64_t ours, int64_t theirs) {
  if (ours <= 0 || theirs <= 0) return std::nullopt;
  return static_cast<double>(ours) / static_cast<double>(theirs);
}

// Decode, border scan and the whole tool.
void PrintDecodeTable(const std::vector<Row>& rows, std::ostream& out) {
  Table table;
  std::vector<std::string> header = {"image", "size", "pixels", "file KB", "decode"};
  if (kHaveLibpng) header.insert(header.end(), {"libpng", "/libpng"});
  header.insert(header.end(), {"inflate", "/inflate", "ld inf", "/ld inf", "border", "%dec", "trim",
                               "RSS MB", "/24bit"});
  table.Header(header);
  for (const Row& row : rows) {
    std::vector<std::string> cells = {row.name, row.size, SizeText(row.width, row.height),
                                      Fixed(row.file_bytes / 1024.0, 0), Ms(row.decode_ours)};
    if (kHaveLibpng) {
      cells.push_back(Ms(row.decode_libpng));
      cells.push_back(Fixed(row.decode_vs_libpng, 2));
    }
    cells.push_back(Ms(row.decode_floor));
    cells.push_back(Fixed(row.decode_vs_floor, 2));
    cells.push_back(Ms(row.decode_ld));
    cells.push_back(Fixed(row.decode_vs_ld, 2));
    cells.push_back(Ms(row.border));
    cells.push_back(Fixed(BorderPercent(row), 1));
    cells.push_back(Ms(row.trim));
    cells.push_back(Fixed(row.trim_rss_mb, 1));
    cells.push_back(Fixed(RssRatio(row.trim_rss_mb, row.width, row.height), 2));
    table.Add(std::move(cells));
  }
  table.Print(out);
}

// Encode times and the bytes of image data each encode writes.
void PrintEncodeTable(const std::vector<Row>& rows, std::ostream& out) {
  Table table;
  const std::string ld = LibdeflateLabel();
  std::vector<std::string> header = {"image", "size", "encode"};
  if (kHaveLibpng) header.insert(header.end(), {"libpng", "/libpng"});
  header.insert(header.end(), {"zlib 9", "/zlib 9", ld, "/" + ld, "IDAT KB"});
  if (kHaveLibpng) header.push_back("libpng KB");
  header.insert(header.end(), {"zlib 9 KB", "/zlib 9 KB"});
  table.Header(header);
  for (const Row& row : rows) {
    std::vector<std::string> cells = {row.name, row.size, Ms(row.encode_ours)};
    if (kHaveLibpng) {
      cells.push_back(Ms(row.encode_libpng));
      cells.push_back(Fixed(row.encode_vs_libpng, 2));
    }
    cells.push_back(Ms(row.encode_floor));
    cells.push_back(Fixed(row.encode_vs_floor, 2));
    cells.push_back(Ms(row.encode_ld));
    cells.push_back(Fixed(row.encode_vs_ld, 2));
    cells.push_back(Kilobytes(row.idat_ours));
    if (kHaveLibpng) cells.push_back(Kilobytes(row.idat_libpng));
    cells.push_back(Kilobytes(row.idat_zlib9));
    cells.push_back(Fixed(BytesRatio(row.idat_ours, row.idat_zlib9), 3));
    table.Add(std::move(cells));
  }
  table.Print(out);
}

void PrintCopy(const CopyRow& row, std::ostream& out) {
  Table table;
  table.Header({"file", "size", "file MB", "cp", "cp over", "copy+fsync", "trim", "trim/cp",
                "trim/cp over", "trim/copy+fsync", "RSS MB", "/24bit"});
  table.Add({"bmp24", SizeText(row.width, row.height), Fixed(row.file_bytes / 1048576.0, 1),
             Ms(row.cp), Ms(row.cp_over), Ms(row.copy_fsync), Ms(row.trim),
             Fixed(row.trim_vs_cp, 2), Fixed(row.trim_vs_cp_over, 2),
             Fixed(row.trim_vs_copy_fsync, 2), Fixed(row.trim_rss_mb, 1),
             Fixed(RssRatio(row.trim_rss_mb, row.width, row.height), 2)});
  table.Print(out);
}

// The figures the tool is tuned against, each with its bound and the worst row.
struct Check {
  std::string what;
  std::string bound;
  Figure value;
  std::string where;
  bool within = true;
  int decimals = 2;
};

std::vector<Check> Checks(const std::vector<Row>& rows, const std::optional<CopyRow>& copy) {
  std::vector<Check> checks;
  // The largest figure over the rows that pass the test, against a bound (none: reported).
  auto worst = [&](const std::string& what, std::optional<double> bound,
                   const std::function<Figure(const Row&)>& figure,
                   const std::function<bool(const Row&)>& applies, int decimals = 2) {
    Check check{what,    bound ? "<= " + Fixed(*bound, decimals) : "-", std::nullopt, "", true,
                decimals};
    for (const Row& row : rows) {
      const Figure value = applies(row) ? figure(row) : std::nullopt;
      if (value && (!check.value || *value > *check.value)) {
        check.value = value;
        check.where = row.name + " " + row.size;
      }
    }
    check.within = !bound || !check.value || *check.value <= *bound;
    if (check.value) checks.push_back(check);
  };
  const auto png = [](const Row& row) { return row.format == FileFormat::kPng; };
  const auto png_from = [](double megapixels) {
    return [megapixels](const Row& row) {
      return row.format == FileFormat::kPng && row.megapixels >= megapixels;
    };
  };
  const auto colour_from_4mp = [](const Row& row) {
    return row.format == FileFormat::kPng && row.megapixels >= 4 &&
           (row.colour_type == 2 || row.colour_type == 6);
  };
  if (kHaveLibpng) {
    worst(
        "decode ours/libpng, PNG of 4 MP or more", 0.6,
        [](const Row& r) { return r.decode_vs_libpng; }, png_from(4));
    worst(
        "decode ours/libpng, truecolour and RGBA of 4 MP or more", 0.5,
        [](const Row& r) { return r.decode_vs_libpng; }, colour_from_4mp);
  }
  worst(
      "decode ours/libdeflate inflate", std::nullopt, [](const Row& r) { return r.decode_vs_ld; },
      png);
  worst(
      "encode ours/zlib 9, PNG of 1 MP or more", 0.5,
      [](const Row& r) { return r.encode_vs_floor; }, png_from(1));
  worst(
      "encode ours/libdeflate at our level", 1.05, [](const Row& r) { return r.encode_vs_ld; },
      png);
  // Image data bytes: each generated size's PNG images summed, and every image alone.
  std::vector<std::string> sizes;
  for (const Row& row : rows) {
    if (row.size != "file" && std::find(sizes.begin(), sizes.end(), row.size) == sizes.end())
      sizes.push_back(row.size);
  }
  Check sums{"IDAT bytes ours/zlib 9, sum of each size", "<= 1.000", std::nullopt, "", true, 3};
  for (const std::string& size : sizes) {
    int64_t ours = 0;
    int64_t zlib9 = 0;
    for (const Row& row : rows) {
      if (row.size != size || row.idat_ours <= 0 || row.idat_zlib9 <= 0) continue;
      ours += row.idat_ours;
      zlib9 += row.idat_zlib9;
    }
    const Figure ratio = BytesRatio(ours, zlib9);
    if (ratio && (!sums.value || *ratio > *sums.value)) {
      sums.value = ratio;
      sums.where = "all " + size;
    }
  }
  if (sums.value) {
    sums.within = *sums.value <= 1.0;
    checks.push_back(sums);
  }
  worst(
      "IDAT bytes ours/zlib 9, any image", 1.04,
      [](const Row& r) { return BytesRatio(r.idat_ours, r.idat_zlib9); }, png, 3);
  // The border scan against the decode of the same PNG image, the uniform worst case
  // included; a BMP file's load is a map of the file, against which no scan is cheap.
  worst("border scan, % of the decode, PNG of 4 MP or more", 10.0, BorderPercent, png_from(4));
  worst("border scan, % of the decode, BMP", std::nullopt, BorderPercent,
        [](const Row& row) { return row.format == FileFormat::kBmp; });
  if (copy) {
    // cp to a new file and cp over an existing one, for information; a copy ending in
    // fsync, as the tool's write does and cp's does not, bounds the trim.
    const std::tuple<const char*, const Figure*, std::optional<double>> against[] = {
        {"BMP trim/cp", &copy->trim_vs_cp, std::nullopt},
        {"BMP trim/(cp over the file)", &copy->trim_vs_cp_over, std::nullopt},
        {"BMP trim/(copy+fsync)", &copy->trim_vs_copy_fsync, 1.25}};
    for (const auto& [what, ratio, bound] : against) {
      if (!*ratio) continue;
      checks.push_back({what, bound ? "<= " + Fixed(*bound, 2) : "-", **ratio,
                        SizeText(copy->width, copy->height), !bound || **ratio <= *bound});
    }
  }
  // Memory: the largest photo trimmed.
  const Row* largest = nullptr;
  for (const Row& row : rows) {
    if (row.name == "photo-rgb" && row.trim_rss_mb &&
        (largest == nullptr ||
         row.width * int64_t{row.height} > largest->width * int64_t{largest->height})) {
      largest = &row;
    }
  }
  if (largest != nullptr) {
    const Figure ratio = RssRatio(largest->trim_rss_mb, largest->width, largest->height);
    checks.push_back({"trim peak RSS / 24-bit size", "<= 3.00", ratio,
                      largest->name + " " + largest->size, *ratio <= 3.0});
  }
  return checks;
}

void PrintChecks(const std::vector<Check>& checks, std::ostream& out) {
  Table table;
  table.Header({"check", "bound", "value", "worst row", "status"});
  for (const Check& check : checks) {
    const bool bounded = check.bound.rfind("<=", 0) == 0;
    table.Add({check.what, check.bound, Fixed(check.value, check.decimals), check.where,
               bounded ? (check.within ? "ok" : "over") : ""});
  }
  table.Print(out);
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonFigure(const Figure& value) {
  return value ? Fixed(value, 4) : "null";
}

struct Machine {
  std::string cpu;
  long cores = 0;
  std::string compiler;
  std::string zlib;
  std::string libdeflate;
  std::string libpng;
  std::string date;
};

Machine DescribeMachine() {
  Machine machine;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      machine.cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  machine.cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  machine.compiler = std::string("g++ ") + __VERSION__;
  machine.zlib = zlibVersion();
  machine.libdeflate = LIBDEFLATE_VERSION_STRING;
#ifdef TRIM_BENCH_HAVE_LIBPNG
  machine.libpng = bench::LibpngVersion();
#else
  machine.libpng = "not built in";
#endif
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  machine.date = date;
  return machine;
}

void WriteJson(const std::string& path, const Options& options, const Machine& machine,
               const std::vector<Row>& rows, const std::optional<CopyRow>& copy,
               const std::vector<Check>& checks) {
  std::ofstream out(path);
  out << "{\n  \"machine\": {\"cpu\": " << JsonString(machine.cpu)
      << ", \"cores\": " << machine.cores << ", \"compiler\": " << JsonString(machine.compiler)
      << ", \"zlib\": " << JsonString(machine.zlib)
      << ", \"libdeflate\": " << JsonString(machine.libdeflate)
      << ", \"libpng\": " << JsonString(machine.libpng)
      << ", \"date\": " << JsonString(machine.date) << "},\n";
  out << "  \"settings\": {\"runs\": " << options.runs << ", \"min_time\": " << options.min_time
      << ", \"seed\": " << options.seed << ", \"level\": " << bench::kLevel
      << ", \"libdeflate_level\": " << png::LibdeflateLevel(bench::kLevel)
      << ", \"filter\": \"sub\", \"window_bits\": " << bench::kWindowBits
      << ", \"mem_level\": " << bench::kMemLevel << ", \"strategy\": \"Z_DEFAULT_STRATEGY\"},\n";
  out << "  \"images\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    out << (i ? ",\n" : "\n") << "    {\"name\": " << JsonString(r.name)
        << ", \"size\": " << JsonString(r.size)
        << ", \"format\": " << (r.format == FileFormat::kPng ? "\"png\"" : "\"bmp\"")
        << ", \"colour_type\": " << r.colour_type << ", \"width\": " << r.width
        << ", \"height\": " << r.height << ", \"file_bytes\": " << r.file_bytes
        << ",\n     \"decode_ms\": {\"ours\": " << JsonFigure(r.decode_ours)
        << ", \"libpng\": " << JsonFigure(r.decode_libpng)
        << ", \"inflate\": " << JsonFigure(r.decode_floor)
        << ", \"libdeflate_inflate\": " << JsonFigure(r.decode_ld) << "}"
        << ",\n     \"encode_ms\": {\"ours\": " << JsonFigure(r.encode_ours)
        << ", \"libpng\": " << JsonFigure(r.encode_libpng)
        << ", \"zlib9\": " << JsonFigure(r.encode_floor)
        << ", \"libdeflate\": " << JsonFigure(r.encode_ld) << "}"
        << ",\n     \"paired_ratios\": {\"decode_vs_libpng\": " << JsonFigure(r.decode_vs_libpng)
        << ", \"decode_vs_inflate\": " << JsonFigure(r.decode_vs_floor)
        << ", \"decode_vs_libdeflate_inflate\": " << JsonFigure(r.decode_vs_ld)
        << ", \"encode_vs_libpng\": " << JsonFigure(r.encode_vs_libpng)
        << ", \"encode_vs_zlib9\": " << JsonFigure(r.encode_vs_floor)
        << ", \"encode_vs_libdeflate\": " << JsonFigure(r.encode_vs_ld)
        << ", \"border_vs_decode\": " << JsonFigure(r.border_share) << "}"
        << ",\n     \"idat_bytes\": {\"ours\": " << r.idat_ours << ", \"libpng\": " << r.idat_libpng
        << ", \"zlib9\": " << r.idat_zlib9 << ", \"libdeflate\": " << r.idat_ld << "}"
        << ",\n     \"border_ms\": " << JsonFigure(r.border) << ", \"content_box\": [" << r.box.left
        << ", " << r.box.top << ", " << r.box.right << ", " << r.box.bottom << "]"
        << ", \"trim_ms\": " << JsonFigure(r.trim)
        << ", \"trim_peak_rss_mb\": " << JsonFigure(r.trim_rss_mb) << ", \"samples_match\": "
        << (r.samples_match ? (*r.samples_match ? "true" : "false") : "null") << ", \"errors\": [";
    for (size_t e = 0; e < r.errors.size(); ++e)
      out << (e ? ", " : "") << JsonString(r.errors[e]);
    out << "]}";
  }
  out << "\n  ],\n  \"bmp_vs_cp\": ";
  if (copy) {
    out << "{\"width\": " << copy->width << ", \"height\": " << copy->height
        << ", \"file_bytes\": " << copy->file_bytes << ", \"cp_ms\": " << JsonFigure(copy->cp)
        << ", \"cp_over_ms\": " << JsonFigure(copy->cp_over)
        << ", \"copy_fsync_ms\": " << JsonFigure(copy->copy_fsync)
        << ", \"trim_ms\": " << JsonFigure(copy->trim)
        << ", \"trim_peak_rss_mb\": " << JsonFigure(copy->trim_rss_mb)
        << ", \"paired_ratios\": {\"trim_vs_cp\": " << JsonFigure(copy->trim_vs_cp)
        << ", \"trim_vs_cp_over\": " << JsonFigure(copy->trim_vs_cp_over)
        << ", \"trim_vs_copy_fsync\": " << JsonFigure(copy->trim_vs_copy_fsync) << "}}";
  } else {
    out << "null";
  }
  out << ",\n  \"checks\": [";
  for (size_t i = 0; i < checks.size(); ++i) {
    out << (i ? ",\n" : "\n") << "    {\"what\": " << JsonString(checks[i].what)
        << ", \"bound\": " << JsonString(checks[i].bound)
        << ", \"value\": " << JsonFigure(checks[i].value)
        << ", \"where\": " << JsonString(checks[i].where) << "}";
  }
  out << "\n  ]\n}\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

// --- Command line -------------------------------------------------------------------------

constexpr char kUsage[] =
    "usage: trim-bench [options]\n"
    "  --runs N        timed runs per figure, the median is shown (default 5)\n"
    "  --min-time S    quick figures get more runs, until S seconds are timed (default 2)\n"
    "  --sizes LIST    megapixels of the generated images, e.g. 1,4,16 (the default)\n"
    "  --smoke         tiny images, one run, a small BMP against cp (CI); also --quick\n"
    "  --dir DIR       also every PNG and BMP file directly inside DIR\n"
    "  --filter TEXT   only images whose name holds TEXT (bmp-vs-cp names the copy row)\n"
    "  --json FILE     write the figures as JSON too\n"
    "  --seed N        seed of the generated images (default 1)\n"
    "  --copy WxH      size of the BMP timed against cp (default 8000x6000, 0 to skip)\n"
    "  --trim PATH     the trim program to run (default: the one of this build)\n"
    "  --tmp DIR       where the copies the tool rewrites are made (default $TMPDIR or /tmp)\n"
    "  --level-table   instead: zlib's levels 1-9 and libdeflate's 1-12 on each image's rows\n";

[[noreturn]] void Usage(const std::string& complaint) {
  std::cerr << "trim-bench: " << complaint << "\n" << kUsage;
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  const char* tmpdir = std::getenv("TMPDIR");
  std::string tmp_root = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    auto number = [&](const std::string& text) {
      char* end = nullptr;
      const double parsed = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end != '\0' || !(parsed >= 0)) Usage("bad number: " + text);
      return parsed;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--runs") {
      options.runs = std::max(1, static_cast<int>(number(value())));
    } else if (arg == "--min-time") {
      options.min_time = number(value());
    } else if (arg == "--sizes") {
      options.sizes.clear();
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) {
        const double megapixels = number(item);
        if (megapixels <= 0 || megapixels > 500) Usage("size out of range: " + item);
        options.sizes.push_back(megapixels);
      }
    } else if (arg == "--smoke" || arg == "--quick") {
      options.sizes = {0.1};
      options.runs = 1;
      options.min_time = 0;
      options.copy_width = 800;
      options.copy_height = 600;
    } else if (arg == "--dir") {
      options.dir = value();
    } else if (arg == "--filter") {
      options.filter = value();
    } else if (arg == "--json") {
      options.json = value();
    } else if (arg == "--seed") {
      options.seed = static_cast<uint64_t>(number(value()));
    } else if (arg == "--copy") {
      const std::string size = value();
      if (size == "0") {
        options.copy_width = options.copy_height = 0;
      } else if (std::sscanf(size.c_str(), "%dx%d", &options.copy_width, &options.copy_height) !=
                     2 ||
                 options.copy_width < 2 || options.copy_height < 2) {
        Usage("bad size: " + size);
      }
    } else if (arg == "--trim") {
      options.trim = value();
    } else if (arg == "--tmp") {
      tmp_root = value();
    } else if (arg == "--level-table") {
      options.level_table = true;
    } else {
      Usage("unknown option " + arg);
    }
  }
  std::string pattern = tmp_root + "/trim-bench.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Usage("cannot make a folder in " + tmp_root);
  options.tmp = pattern;
  return options;
}

bool Wanted(const Options& options, const std::string& name) {
  return options.filter.empty() || name.find(options.filter) != std::string::npos;
}

std::string MegapixelLabel(double megapixels) {
  std::ostringstream label;
  label << megapixels << "MP";
  return label.str();
}

// The filtered rows of a PNG file as our encoder writes them at level 9 with the Sub filter
// (its image data inflated again); empty when the file cannot be decoded.
Bytes FilteredRows(const Bytes& file) {
  platform::TMemoryStream stream{Bytes(file)};
  png::TPNGObject image;
  image.LoadFromStream(stream);
  image.SetCompressionLevel(bench::kLevel);
  image.SetFilterSet(png::FilterBit(png::kFilterSub));
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return bench::InflateAll(bench::ConcatenatedIdat(out.Bytes()));
}

// zlib's and libdeflate's levels on the rows of every PNG image, then summed over each size.
int RunLevelTable(const Options& options) {
  struct Measured {
    std::string name;
    std::string size;
    std::vector<bench::LevelFigure> figures;
  };
  std::vector<Measured> measured;
  std::vector<bench::BenchImage> images;
  for (const double megapixels : options.sizes) {
    int width;
    int height;
    bench::SizeForMegapixels(megapixels, width, height);
    for (const bench::ImageClass& image_class : bench::ImageClasses()) {
      if (image_class.format != FileFormat::kPng || !Wanted(options, image_class.name)) continue;
      const Bytes rows = FilteredRows(image_class.make(width, height, options.seed));
      std::cerr << "  " << image_class.name << " " << MegapixelLabel(megapixels) << "\n";
      measured.push_back(
          {image_class.name, MegapixelLabel(megapixels), bench::MeasureLevels(rows, options.runs)});
    }
  }
  if (!options.dir.empty()) {
    std::vector<std::string> skipped;
    for (const bench::BenchImage& image : bench::ImagesOfFolder(options.dir, skipped)) {
      if (image.format != FileFormat::kPng || !Wanted(options, image.name)) continue;
      try {
        const Bytes rows = FilteredRows(image.bytes);
        std::cerr << "  " << image.name << "\n";
        measured.push_back({image.name, "file", bench::MeasureLevels(rows, options.runs)});
      } catch (const std::exception& error) {
        std::cerr << "trim-bench: " << image.name << ": " << ErrorText(error) << "\n";
      }
    }
  }
  // Each figure beside zlib 9's on the same rows; then the same for the sums of each size.
  auto add_rows = [](Table& table, const std::string& name, const std::string& size,
                     const std::vector<bench::LevelFigure>& figures) {
    const bench::LevelFigure* zlib9 = nullptr;
    for (const bench::LevelFigure& figure : figures) {
      if (figure.codec == "zlib" && figure.level == 9) zlib9 = &figure;
    }
    for (const bench::LevelFigure& figure : figures) {
      table.Add({name, size, figure.codec + " " + std::to_string(figure.level), Ms(figure.ms),
                 Kilobytes(figure.bytes), Fixed(figure.ms / zlib9->ms, 2),
                 Fixed(BytesRatio(figure.bytes, zlib9->bytes), 3)});
    }
  };
  std::cout << "Each codec and level compressing the Sub-filtered rows our encoder writes, as one "
               "zlib stream; times in ms, medians of "
            << options.runs
            << " runs; /zlib 9 is the figure against zlib 9's on the same rows.\n\n";
  Table table;
  table.Header({"image", "size", "codec", "ms", "KB", "/zlib 9 ms", "/zlib 9 KB"});
  for (const Measured& each : measured)
    add_rows(table, each.name, each.size, each.figures);
  table.Print(std::cout);
  Table sums;
  sums.Header({"images", "size", "codec", "ms", "KB", "/zlib 9 ms", "/zlib 9 KB"});
  std::vector<std::string> sizes;
  for (const Measured& each : measured) {
    if (std::find(sizes.begin(), sizes.end(), each.size) == sizes.end()) sizes.push_back(each.size);
  }
  for (const std::string& size : sizes) {
    std::vector<bench::LevelFigure> total;
    for (const Measured& each : measured) {
      if (each.size != size) continue;
      if (total.empty()) {
        total = each.figures;
        continue;
      }
      for (size_t i = 0; i < total.size(); ++i) {
        total[i].ms += each.figures[i].ms;
        total[i].bytes += each.figures[i].bytes;
      }
    }
    add_rows(sums, "all", size, total);
  }
  std::cout << "\n";
  sums.Print(std::cout);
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
    bench::SizeForMegapixels(megapixels, width, height);
    for (const bench::ImageClass& image_class : bench::ImageClasses()) {
      if (!Wanted(options, image_class.name)) continue;
      bench::BenchImage image;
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
    for (const bench::BenchImage& image : bench::ImagesOfFolder(options.dir, skipped)) {
      if (Wanted(options, image.name)) measured(Measure(options, image, "file", 0));
    }
    for (const std::string& text : skipped)
      std::cerr << "trim-bench: skipped " << text << "\n";
  }
  std::optional<CopyRow> copy;
  if (options.copy_width > 0 && Wanted(options, "bmp-vs-cp")) {
    copy = MeasureCopy(options);
    std::cerr << "  bmp-vs-cp: trim " << Ms(copy->trim) << " ms, cp " << Ms(copy->cp) << " ms\n";
  }
  std::error_code ignored;
  fs::remove_all(options.tmp, ignored);

  std::cout << "trim-bench " << machine.date << ", " << machine.cpu << ", " << machine.cores
            << " cores, " << machine.compiler << ", zlib " << machine.zlib << ", libdeflate "
            << machine.libdeflate << ", libpng " << machine.libpng << "\n"
            << "Times in ms, median of " << options.runs << " runs";
  if (options.min_time > 0) {
    std::cout << " (decodes and encodes: more for quick images, until " << options.min_time
              << " s are timed, at most " << kMostRoundsPerRun * options.runs << ")";
  }
  std::cout << "; /x columns are ours divided by x; %dec is the border scan as a share of our "
               "decode.\n\n";
  PrintDecodeTable(rows, std::cout);
  std::cout << "\n";
  PrintEncodeTable(rows, std::cout);
  if (copy) {
    std::cout << "\n";
    PrintCopy(*copy, std::cout);
  }
  const std::vector<Check> checks = Checks(rows, copy);
  if (!checks.empty()) {
    std::cout << "\n";
    PrintChecks(checks, std::cout);
  }
  bool failed = false;
  for (const Row& row : rows) {
    if (row.samples_match && !*row.samples_match) {
      std::cout << "warning: " << row.name << " " << row.size
                << ": libpng and ours decoded different samples\n";
    }
    for (const std::string& error : row.errors) {
      std::cout << "error: " << row.name << " " << row.size << ": " << error << "\n";
      failed = true;
    }
  }
  if (copy) {
    for (const std::string& error : copy->errors) {
      std::cout << "error: bmp-vs-cp: " << error << "\n";
      failed = true;
    }
  }
  if (!options.json.empty()) WriteJson(options.json, options, machine, rows, copy, checks);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::StartChildLauncher();
  const png::CodecModule codec;
  const Options options = ParseOptions(argc, argv);
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::cerr << "trim-bench: " << ErrorText(error) << "\n";
    fs::remove_all(options.tmp);
    return 1;
  }
}
