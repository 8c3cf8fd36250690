#include "bench/measure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "bench/libdeflate_floor.h"
#include "bench/timing.h"
#include "bench/zlib_floor.h"
#include "platform/bitmap.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "png/chunk_ihdr.h"
#include "png/libdeflate_layer.h"
#include "png/png_object.h"
#ifdef TRIM_BENCH_HAVE_LIBPNG
#include "bench/libpng_side.h"
#endif

namespace bench {

namespace fs = std::filesystem;

namespace {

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
ChildRun TrimCopy(const Options& options, const std::string& source, const std::string& target) {
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  return RunChild({options.trim, target});
}

// The tool on a fresh copy for every run; the peak resident set is the largest of the runs.
void MeasureTrim(const Options& options, const std::string& source, const std::string& extension,
                 Figure& time, Figure& rss, std::vector<std::string>& errors) {
  const std::string target = options.tmp + "/run" + extension;
  std::vector<double> times;
  double peak = 0;
  for (int i = 0; i < options.runs; ++i) {
    const ChildRun run = TrimCopy(options, source, target);
    if (!run.succeeded) {
      errors.push_back("trim: " + run.failure);
      fs::remove(target);
      return;
    }
    times.push_back(run.ms);
    peak = std::max(peak, run.peak_rss_mb);
  }
  fs::remove(target);
  time = Median(times);
  rss = peak;
}

// Compares our decoded buffer with libpng's rows where the two hold the same samples in the
// same layout: packed or 8-bit samples, blue-green-red colour, and colour with alpha, which
// libpng interleaves and ours keeps in a plane of its own.
#ifdef TRIM_BENCH_HAVE_LIBPNG
std::optional<bool> SameSamples(const png::TPNGObject& ours, const LibpngImage& theirs) {
  const png::TChunkIHDR& header = ours.ImageHeader();
  if (header.Width != theirs.width || header.Height != theirs.height) return false;
  const int bits = header.BufferBitsPerPixel();
  const bool with_alpha = theirs.colour_type == 6 || theirs.colour_type == 4;
  for (uint32_t y = 0; y < theirs.height; ++y) {
    const uint8_t* mine = ours.GetRowAddress(static_cast<int>(y));
    const uint8_t* row = theirs.pixels.data() + y * theirs.row_bytes;
    if (with_alpha) {
      const uint8_t* alpha = header.AlphaRow(y);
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

void TimeInTurns(const Options& options, std::vector<Timed>& timed) {
  std::vector<TurnWork> works;
  for (const Timed& each : timed)
    works.push_back({each.work, each.prepare});
  std::vector<std::vector<double>> times =
      InterleavedRuns(options.runs, works, options.min_time, kMostRoundsPerRun * options.runs);
  for (size_t i = 0; i < timed.size(); ++i) {
    timed[i].times = std::move(times[i]);
    *timed[i].figure = Median(timed[i].times);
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
  return PairedRatio(first->times, second->times);
}

void MeasurePng(const Options& options, const BenchImage& image, Row& row) {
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
  LibpngImage theirs;
  std::string error;
  if (LibpngDecode(image.bytes, theirs, error)) {
    row.samples_match = SameSamples(decoded, theirs);
    decodes.push_back({&row.decode_libpng, [&] {
                         LibpngImage fresh;
                         LibpngDecode(image.bytes, fresh, error);
                       }});
  } else {
    row.errors.push_back("libpng decode: " + error);
  }
#endif
  const Bytes idat = ConcatenatedIdat(image.bytes);
  Bytes inflated = InflateAll(idat);
  Bytes inflated_ld(inflated.size());
  if (inflated.empty()) {
    row.errors.push_back("inflate: the image data is no whole zlib stream");
  } else {
    decodes.push_back({&row.decode_floor, [&] { InflateInto(idat, inflated); }});
    if (LibdeflateInflateInto(idat, inflated_ld) < 0) {
      row.errors.push_back("libdeflate inflate: refused the image data");
    } else {
      decodes.push_back({&row.decode_ld, [&] { LibdeflateInflateInto(idat, inflated_ld); }});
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
  SetBenchEncoding(decoded);
  Bytes our_file;
  auto encode_ours = [&] {
    platform::TMemoryStream out;
    decoded.SaveToStream(out);
    our_file = std::move(out.Bytes());
  };
  if (!Step(row, "encode", encode_ours)) return;
  const Bytes our_idat = ConcatenatedIdat(our_file);
  row.idat_ours = static_cast<int64_t>(our_idat.size());
  std::vector<Timed> encodes;
  encodes.push_back({&row.encode_ours, encode_ours});
#ifdef TRIM_BENCH_HAVE_LIBPNG
  Bytes their_file;
  if (!theirs.pixels.empty()) {
    // A fresh output buffer every run, as our encode's memory stream is.
    auto encode_libpng = [&] {
      Bytes fresh;
      if (!LibpngEncode(theirs, fresh, error)) throw std::runtime_error(error);
      their_file = std::move(fresh);
    };
    try {
      encode_libpng();
      row.idat_libpng = static_cast<int64_t>(ConcatenatedIdat(their_file).size());
      encodes.push_back({&row.encode_libpng, encode_libpng});
    } catch (const std::exception& failure) {
      row.errors.push_back(std::string("libpng encode: ") + failure.what());
    }
  }
#endif
  const Bytes filtered = InflateAll(our_idat);
  Bytes floor_out;
  Bytes ld_out;
  if (filtered.empty()) {
    row.errors.push_back("deflate floor: our encode gave no whole zlib stream");
  } else {
    row.idat_zlib9 = DeflateLevel9(filtered, floor_out);
    encodes.push_back({&row.encode_floor, [&] { DeflateLevel9(filtered, floor_out); }});
    const int level = png::LibdeflateLevel(kLevel);
    row.idat_ld = LibdeflateDeflate(level, filtered, ld_out);
    encodes.push_back({&row.encode_ld, [&, level] { LibdeflateDeflate(level, filtered, ld_out); }});
  }
  Step(row, "encode", [&] { TimeInTurns(options, encodes); });
  row.encode_vs_libpng = Paired(encodes, &row.encode_ours, &row.encode_libpng);
  row.encode_vs_floor = Paired(encodes, &row.encode_ours, &row.encode_floor);
  row.encode_vs_ld = Paired(encodes, &row.encode_ours, &row.encode_ld);
}

void MeasureBmp(const Options& options, const BenchImage& image, Row& row) {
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
    row.encode_ours = MedianMs(runs, [&] {
      platform::TMemoryStream out;
      bitmap.SaveToStream(out);
    });
  });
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

std::string MegapixelLabel(double megapixels) {
  std::ostringstream label;
  label << megapixels << "MP";
  return label.str();
}

std::string CpPath() {
  for (const char* candidate : {"/bin/cp", "/usr/bin/cp"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "cp";
}

}  // namespace

std::string ErrorText(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const platform::Exception*>(&error)) {
    return std::string(ours->ClassName()) + ": " + ours->Message();
  }
  return error.what();
}

void ForEachImage(const Options& options, bool png_only,
                  const std::function<void(const BenchImage& image, const std::string& size,
                                           double megapixels)>& visit) {
  const auto wanted = [&](const std::string& name, FileFormat format) {
    return options.Wants(name) && (!png_only || format == FileFormat::kPng);
  };
  for (const double megapixels : options.sizes) {
    int width;
    int height;
    SizeForMegapixels(megapixels, width, height);
    for (const ImageClass& image_class : ImageClasses()) {
      if (!wanted(image_class.name, image_class.format)) continue;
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
      visit(image, MegapixelLabel(megapixels), megapixels);
    }
  }
  if (options.dir.empty()) return;
  std::vector<std::string> skipped;
  for (const BenchImage& image : ImagesOfFolder(options.dir, skipped)) {
    if (wanted(image.name, image.format)) visit(image, "file", 0);
  }
  for (const std::string& text : skipped)
    std::cerr << "trim-bench: skipped " << text << "\n";
}

Row Measure(const Options& options, const BenchImage& image, const std::string& size,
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

CopyRow MeasureCopy(const Options& options) {
  CopyRow row;
  row.width = options.copy_width;
  row.height = options.copy_height;
  const std::string source = options.tmp + "/copy-source.bmp";
  const std::string target = options.tmp + "/copy-target.bmp";
  try {
    const Bytes file = MakeBmpPhoto(row.width, row.height, options.seed);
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
      const ChildRun run = RunChild({cp, source, target});
      // cp again onto the copy it just made: it frees the old file's blocks and pages, as
      // the tool's rename over the old file does.
      const ChildRun over = RunChild({cp, source, target});
      if (!run.succeeded || !over.succeeded) {
        throw std::runtime_error("cp: " + (run.succeeded ? over.failure : run.failure));
      }
      fs::remove(target);
      fsync_times.push_back(MedianMs(1, [&] { CopyWithFsync(source, target); }));
      const ChildRun trim = TrimCopy(options, source, trimmed);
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
  row.cp = Median(cp_times);
  row.cp_over = Median(cp_over_times);
  row.copy_fsync = Median(fsync_times);
  row.trim = Median(trim_times);
  row.trim_rss_mb = peak;
  row.trim_vs_cp = PairedRatio(trim_times, cp_times);
  row.trim_vs_cp_over = PairedRatio(trim_times, cp_over_times);
  row.trim_vs_copy_fsync = PairedRatio(trim_times, fsync_times);
  return row;
}

}  // namespace bench
