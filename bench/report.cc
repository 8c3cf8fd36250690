/*
 * Turns the measured rows into text tables, bound checks and a JSON file. The decode and encode
 * tables are lists of Columns, each a heading and a function that draws its cell from a Row, and
 * libpng's columns join only when libpng is built in. Checks takes, for each bound, the largest
 * figure over the rows it applies to, with the row it came from; PrintTables and WriteJson both
 * take those checks, so Checks runs before them. PrintProblems says whether any step failed, and
 * PrintLevelTables serves the --level-table mode on its own.
 */
#include "bench/report.h"

#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <tuple>

#include "bench/text_table.h"
#include "bench/zlib_floor.h"
#include "png/libdeflate_layer.h"
#ifdef TRIM_BENCH_HAVE_LIBPNG
#include "bench/libpng_side.h"
#endif

namespace bench {

namespace {

#ifdef TRIM_BENCH_HAVE_LIBPNG
// A constant rather than the macro alone, so the table and check code can leave libpng's columns
// and bounds out with an ordinary if; the Row fields they read exist either way.
constexpr bool kHaveLibpng = true;
#else
constexpr bool kHaveLibpng = false;
#endif

// Each size the items have, once, in the order it first comes.
template <typename Item>
std::vector<std::string> SizesInOrder(const std::vector<Item>& items) {
  // A linear search keeps the first-seen order: sizes "1MP", "file", "1MP" give "1MP", "file".
  std::vector<std::string> sizes;
  for (const Item& item : items) {
    if (std::find(sizes.begin(), sizes.end(), item.size) == sizes.end()) sizes.push_back(item.size);
  }
  return sizes;
}

// The border scan as a percentage of our decode.
Figure BorderPercent(const Row& row) {
  // A share of 0.042 becomes 4.2; a missing share stays missing.
  return row.border_share ? Figure(*row.border_share * 100) : std::nullopt;
}

double DecodedBytes24(int width, int height) {
  // Three bytes a pixel, worked in double so width times height cannot overflow an int: 8000x6000
  // gives 144,000,000.
  return 3.0 * width * height;
}

Figure RssRatio(const Figure& rss_mb, int width, int height) {
  // Megabytes are scaled by 1024 * 1024 before the division: 412 MB for 8000x6000 gives
  // 432,013,312 / 144,000,000, about 3.0. A missing RSS or an empty image gives no figure rather
  // than a division by zero.
  if (!rss_mb || width <= 0 || height <= 0) return std::nullopt;
  return *rss_mb * 1024 * 1024 / DecodedBytes24(width, height);
}

// The label of libdeflate's columns: its level for our level.
std::string LibdeflateLabel() {
  return "ld " + std::to_string(png::LibdeflateLevel(kLevel));
}

Figure BytesRatio(int64_t ours, int64_t theirs) {
  // Zero is the Row default for an encode that did not run, so either side at zero or below gives
  // no ratio; 1040 over 1000 gives 1.04.
  if (ours <= 0 || theirs <= 0) return std::nullopt;
  return static_cast<double>(ours) / static_cast<double>(theirs);
}

// A column of the image tables: its heading and its cell in each row.
struct Column {
  std::string heading;
  std::function<std::string(const Row&)> cell;
};

// A time and ours against it (the median of the ratios of each round), headed x and /x.
void AddVersus(std::vector<Column>& columns, const std::string& heading, Figure Row::*time,
               Figure Row::*ratio) {
  // The pointers to members let one helper serve both decode and encode tables; row.*time reads
  // that field of each row, and the ratio is shown with two decimals.
  columns.push_back({heading, [time](const Row& row) { return Ms(row.*time); }});
  columns.push_back({"/" + heading, [ratio](const Row& row) { return Fixed(row.*ratio, 2); }});
}

void PrintImageTable(const std::vector<Column>& columns, const std::vector<Row>& rows,
                     std::ostream& out) {
  // The headings come from the same columns as the cells, so each row has exactly as many cells as
  // the header.
  Table table;
  std::vector<std::string> headings;
  for (const Column& column : columns)
    headings.push_back(column.heading);
  table.Header(std::move(headings));
  for (const Row& row : rows) {
    std::vector<std::string> cells;
    for (const Column& column : columns)
      cells.push_back(column.cell(row));
    table.Add(std::move(cells));
  }
  table.Print(out);
}

// Decode, border scan and the whole tool.
void PrintDecodeTable(const std::vector<Row>& rows, std::ostream& out) {
  std::vector<Column> columns = {
      {"image", [](const Row& row) { return row.name; }},
      {"size", [](const Row& row) { return row.size; }},
      {"pixels", [](const Row& row) { return SizeText(row.width, row.height); }},
      {"file KB", [](const Row& row) { return Fixed(row.file_bytes / 1024.0, 0); }},
      {"decode", [](const Row& row) { return Ms(row.decode_ours); }}};
  // The order of these calls is the order of the columns.
  if (kHaveLibpng) AddVersus(columns, "libpng", &Row::decode_libpng, &Row::decode_vs_libpng);
  AddVersus(columns, "inflate", &Row::decode_floor, &Row::decode_vs_floor);
  AddVersus(columns, "ld inf", &Row::decode_ld, &Row::decode_vs_ld);
  columns.insert(columns.end(),
                 {{"border", [](const Row& row) { return Ms(row.border); }},
                  {"%dec", [](const Row& row) { return Fixed(BorderPercent(row), 1); }},
                  {"trim", [](const Row& row) { return Ms(row.trim); }},
                  {"RSS MB", [](const Row& row) { return Fixed(row.trim_rss_mb, 1); }},
                  {"/24bit", [](const Row& row) {
                     // Trim's peak RSS against the image held at three bytes a pixel.
                     return Fixed(RssRatio(row.trim_rss_mb, row.width, row.height), 2);
                   }}});
  PrintImageTable(columns, rows, out);
}

// Encode times and the bytes of image data each encode writes.
void PrintEncodeTable(const std::vector<Row>& rows, std::ostream& out) {
  std::vector<Column> columns = {{"image", [](const Row& row) { return row.name; }},
                                 {"size", [](const Row& row) { return row.size; }},
                                 {"encode", [](const Row& row) { return Ms(row.encode_ours); }}};
  if (kHaveLibpng) AddVersus(columns, "libpng", &Row::encode_libpng, &Row::encode_vs_libpng);
  AddVersus(columns, "zlib 9", &Row::encode_floor, &Row::encode_vs_floor);
  AddVersus(columns, LibdeflateLabel(), &Row::encode_ld, &Row::encode_vs_ld);
  columns.push_back({"IDAT KB", [](const Row& row) { return Kilobytes(row.idat_ours); }});
  if (kHaveLibpng) {
    columns.push_back({"libpng KB", [](const Row& row) { return Kilobytes(row.idat_libpng); }});
  }
  columns.insert(columns.end(),
                 {{"zlib 9 KB", [](const Row& row) { return Kilobytes(row.idat_zlib9); }},
                  {"/zlib 9 KB", [](const Row& row) {
                     // Three decimals, as the IDAT checks are bounded at 1.0 and 1.04.
                     return Fixed(BytesRatio(row.idat_ours, row.idat_zlib9), 3);
                   }}});
  PrintImageTable(columns, rows, out);
}

void PrintCopy(const CopyRow& row, std::ostream& out) {
  Table table;
  table.Header({"file", "size", "file MB", "cp", "cp over", "copy+fsync", "trim", "trim/cp",
                "trim/cp over", "trim/copy+fsync", "RSS MB", "/24bit"});
  // The file size is divided by 1048576, so "file MB" is in units of 1024 * 1024 bytes.
  table.Add({"bmp24", SizeText(row.width, row.height), Fixed(row.file_bytes / 1048576.0, 1),
             Ms(row.cp), Ms(row.cp_over), Ms(row.copy_fsync), Ms(row.trim),
             Fixed(row.trim_vs_cp, 2), Fixed(row.trim_vs_cp_over, 2),
             Fixed(row.trim_vs_copy_fsync, 2), Fixed(row.trim_rss_mb, 1),
             Fixed(RssRatio(row.trim_rss_mb, row.width, row.height), 2)});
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
      // c is below 0x20 here, so the escape is six characters and fits in the buffer with its
      // terminator.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonFigure(const Figure& value) {
  // Four decimals, more than the tables show; a missing figure becomes JSON null.
  return value ? Fixed(value, 4) : "null";
}

// The largest of the figures offered, and where it was met.
struct Worst {
  Figure value;
  std::string where;

  void Offer(const Figure& figure, const std::string& place) {
    // Missing figures are passed over, and only a strictly greater figure replaces the one held,
    // so a tie keeps the first place offered.
    if (figure && (!value || *figure > *value)) {
      value = figure;
      where = place;
    }
  }
};

// A figure against its bound; without one the figure is only reported.
Check Bounded(const std::string& what, std::optional<double> bound, const Worst& worst,
              int decimals = 2) {
  // A check is within its bound when it has no bound or no value or the value is at most the
  // bound. Only a real bound yields text starting "<=", which PrintChecks reads.
  return {what,        bound ? "<= " + Fixed(*bound, decimals) : "-",    worst.value,
          worst.where, !bound || !worst.value || *worst.value <= *bound, decimals};
}

void PrintChecks(const std::vector<Check>& checks, std::ostream& out) {
  Table table;
  table.Header({"check", "bound", "value", "worst row", "status"});
  for (const Check& check : checks) {
    // rfind at position 0 tests whether the bound text starts with "<="; a check shown only for
    // information gets an empty status rather than "ok".
    const bool bounded = check.bound.rfind("<=", 0) == 0;
    table.Add({check.what, check.bound, Fixed(check.value, check.decimals), check.where,
               bounded ? (check.within ? "ok" : "over") : ""});
  }
  table.Print(out);
}

}  // namespace

Machine DescribeMachine() {
  Machine machine;
  // Takes the first "model name" line; if the file cannot be read, cpu keeps its default.
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the space after it.
      machine.cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  // Processors online at the time of the call.
  machine.cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  machine.compiler = std::string("g++ ") + __VERSION__;
  machine.zlib = zlibVersion();
  machine.libdeflate = LIBDEFLATE_VERSION_STRING;
#ifdef TRIM_BENCH_HAVE_LIBPNG
  machine.libpng = LibpngVersion();
#else
  machine.libpng = "not built in";
#endif
  char date[32];
  const std::time_t now = std::time(nullptr);
  // UTC, in the ISO 8601 form with a trailing Z.
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  machine.date = date;
  return machine;
}

std::vector<Check> Checks(const std::vector<Row>& rows, const std::optional<CopyRow>& copy) {
  std::vector<Check> checks;
  // The largest figure over the rows that pass the test, against a bound (none: reported).
  auto worst = [&](const std::string& what, std::optional<double> bound,
                   const std::function<Figure(const Row&)>& figure,
                   const std::function<bool(const Row&)>& applies, int decimals = 2) {
    Worst found;
    for (const Row& row : rows) {
      if (applies(row)) found.Offer(figure(row), row.name + " " + row.size);
    }
    // A check appears only if some row it applies to has the figure, so a run without, say, any
    // PNG of 4 MP lists no line for that bound.
    if (found.value) checks.push_back(Bounded(what, bound, found, decimals));
  };
  const auto png = [](const Row& row) { return row.format == FileFormat::kPng; };
  // Compares the megapixels stored in the row, which for a generated image are those asked for.
  const auto png_from = [](double megapixels) {
    return [megapixels](const Row& row) {
      return row.format == FileFormat::kPng && row.megapixels >= megapixels;
    };
  };
  // Colour types 2 and 6 are truecolour and truecolour with alpha in the PNG header.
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
  // No bound: the worst ratio is listed with an empty status and cannot fail.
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
  std::vector<std::string> sizes = SizesInOrder(rows);
  // Files of --dir share the size "file" and are no generated set, so they take no part in the
  // sums.
  std::erase(sizes, "file");
  Worst sums;
  for (const std::string& size : sizes) {
    int64_t ours = 0;
    int64_t zlib9 = 0;
    for (const Row& row : rows) {
      // Rows lacking either byte count are skipped, so both sums cover the same images. With ours
      // at 980 and 1030 KB and zlib 9 at 1000 each, the sum ratio is 2010 / 2000 = 1.005, over 1.0
      // though each image alone is under 1.04.
      if (row.size != size || row.idat_ours <= 0 || row.idat_zlib9 <= 0) continue;
      ours += row.idat_ours;
      zlib9 += row.idat_zlib9;
    }
    // A size with no usable rows gives no ratio and is passed over by Offer.
    sums.Offer(BytesRatio(ours, zlib9), "all " + size);
  }
  if (sums.value)
    checks.push_back(Bounded("IDAT bytes ours/zlib 9, sum of each size", 1.0, sums, 3));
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
    // Each of these is a single figure, so its Worst is made directly, with the copy's size as the
    // place; a missing ratio adds no check.
    for (const auto& [what, ratio, bound] : against) {
      if (*ratio)
        checks.push_back(Bounded(what, bound, {*ratio, SizeText(copy->width, copy->height)}));
    }
  }
  // Memory: the largest photo trimmed.
  const Row* largest = nullptr;
  for (const Row& row : rows) {
    // The areas are multiplied in int64_t; on equal areas the first row found stays.
    if (row.name == "photo-rgb" && row.trim_rss_mb &&
        (largest == nullptr ||
         row.width * int64_t{row.height} > largest->width * int64_t{largest->height})) {
      largest = &row;
    }
  }
  if (largest != nullptr) {
    const Worst ratio{RssRatio(largest->trim_rss_mb, largest->width, largest->height),
                      largest->name + " " + largest->size};
    if (ratio.value) checks.push_back(Bounded("trim peak RSS / 24-bit size", 3.0, ratio));
  }
  return checks;
}

void PrintTables(const Options& options, const Machine& machine, const std::vector<Row>& rows,
                 const std::optional<CopyRow>& copy, const std::vector<Check>& checks,
                 std::ostream& out) {
  out << "trim-bench " << machine.date << ", " << machine.cpu << ", " << machine.cores << " cores, "
      << machine.compiler << ", zlib " << machine.zlib << ", libdeflate " << machine.libdeflate
      << ", libpng " << machine.libpng << "\n"
      << "Times in ms, median of " << options.runs << " runs";
  if (options.min_time > 0) {
    // The cap shown is kMostRoundsPerRun times runs: 20 * 5 = 100 rounds by default.
    out << " (decodes and encodes: more for quick images, until " << options.min_time
        << " s are timed, at most " << kMostRoundsPerRun * options.runs << ")";
  }
  out << "; /x columns are ours divided by x; %dec is the border scan as a share of our "
         "decode.\n\n";
  // Decode, encode, then the copy row and the checks, each of the last two only when present.
  PrintDecodeTable(rows, out);
  out << "\n";
  PrintEncodeTable(rows, out);
  if (copy) {
    out << "\n";
    PrintCopy(*copy, out);
  }
  if (!checks.empty()) {
    out << "\n";
    PrintChecks(checks, out);
  }
}

bool PrintProblems(const std::vector<Row>& rows, const std::optional<CopyRow>& copy,
                   std::ostream& out) {
  bool failed = false;
  for (const Row& row : rows) {
    // A mismatch is only a warning and leaves failed false; a row whose samples were never
    // compared has no value and prints nothing.
    if (row.samples_match && !*row.samples_match) {
      out << "warning: " << row.name << " " << row.size
          << ": libpng and ours decoded different samples\n";
    }
    for (const std::string& error : row.errors) {
      out << "error: " << row.name << " " << row.size << ": " << error << "\n";
      failed = true;
    }
  }
  if (copy) {
    for (const std::string& error : copy->errors) {
      out << "error: bmp-vs-cp: " << error << "\n";
      failed = true;
    }
  }
  // True when at least one error of a row or of the copy was printed.
  return failed;
}

void WriteJson(const std::string& path, const Options& options, const Machine& machine,
               const std::vector<Row>& rows, const std::optional<CopyRow>& copy,
               const std::vector<Check>& checks) {
  // Written by hand; the stream is tested only once, at the end, and a failed open or any failed
  // write leaves it failed, so the throw there reports both.
  std::ofstream out(path);
  out << "{\n  \"machine\": {\"cpu\": " << JsonString(machine.cpu)
      << ", \"cores\": " << machine.cores << ", \"compiler\": " << JsonString(machine.compiler)
      << ", \"zlib\": " << JsonString(machine.zlib)
      << ", \"libdeflate\": " << JsonString(machine.libdeflate)
      << ", \"libpng\": " << JsonString(machine.libpng)
      << ", \"date\": " << JsonString(machine.date) << "},\n";
  out << "  \"settings\": {\"runs\": " << options.runs << ", \"min_time\": " << options.min_time
      << ", \"seed\": " << options.seed << ", \"level\": " << kLevel
      << ", \"libdeflate_level\": " << png::LibdeflateLevel(kLevel)
      << ", \"filter\": \"sub\", \"window_bits\": " << kWindowBits
      << ", \"mem_level\": " << kMemLevel << ", \"strategy\": \"Z_DEFAULT_STRATEGY\"},\n";
  out << "  \"images\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // Every element after the first is preceded by a comma, so the array has none trailing.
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
  // bmp_vs_cp is an object when the copy row was measured and null otherwise.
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
    // Only the bound's text and the value are written; the within flag is not.
    out << (i ? ",\n" : "\n") << "    {\"what\": " << JsonString(checks[i].what)
        << ", \"bound\": " << JsonString(checks[i].bound)
        << ", \"value\": " << JsonFigure(checks[i].value)
        << ", \"where\": " << JsonString(checks[i].where) << "}";
  }
  out << "\n  ]\n}\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

void PrintLevelTables(const std::vector<ImageLevels>& measured, int runs, std::ostream& out) {
  // Each figure beside zlib 9's on the same rows; then the same for the sums of each size.
  auto add_rows = [](Table& table, const std::string& name, const std::string& size,
                     const std::vector<LevelFigure>& figures) {
    // Finds zlib at level 9 among the figures; if it occurs twice, the later one is used.
    const LevelFigure* zlib9 = nullptr;
    for (const LevelFigure& figure : figures) {
      if (figure.codec == "zlib" && figure.level == 9) zlib9 = &figure;
    }
    for (const LevelFigure& figure : figures) {
      // Each codec and level against zlib 9 on the same rows: 30 ms against zlib 9's 60 ms gives
      // 0.50, and 950 KB against 1000 KB gives 0.950.
      table.Add({name, size, figure.codec + " " + std::to_string(figure.level), Ms(figure.ms),
                 Kilobytes(figure.bytes), Fixed(figure.ms / zlib9->ms, 2),
                 Fixed(BytesRatio(figure.bytes, zlib9->bytes), 3)});
    }
  };
  out << "Each codec and level compressing the Sub-filtered rows our encoder writes, as one "
         "zlib stream; times in ms, medians of "
      << runs << " runs; /zlib 9 is the figure against zlib 9's on the same rows.\n\n";
  Table table;
  table.Header({"image", "size", "codec", "ms", "KB", "/zlib 9 ms", "/zlib 9 KB"});
  for (const ImageLevels& each : measured)
    add_rows(table, each.name, each.size, each.figures);
  table.Print(out);
  Table sums;
  sums.Header({"images", "size", "codec", "ms", "KB", "/zlib 9 ms", "/zlib 9 KB"});
  for (const std::string& size : SizesInOrder(measured)) {
    // The first image of a size is copied and later ones are added element by element, so figures
    // are matched by position; every image's list must hold the same codecs and levels in the same
    // order.
    std::vector<LevelFigure> total;
    for (const ImageLevels& each : measured) {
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
    // The sums are then compared against zlib 9's summed time and bytes, as the rows of single
    // images are.
    add_rows(sums, "all", size, total);
  }
  out << "\n";
  sums.Print(out);
}

}  // namespace bench
