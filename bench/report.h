// The report of a run: the tables on standard output (decode, encode, the BMP file against
// cp, the checks against the bounds the tool is tuned to) and the same figures as JSON; and
// the tables of --level-table. bench/README.md explains the columns.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bench/level_table.h"
#include "bench/measure.h"
#include "bench/options.h"

namespace bench {

// What the figures were measured on, and when.
struct Machine {
  std::string cpu;
  long cores = 0;
  std::string compiler;
  std::string zlib;
  std::string libdeflate;
  std::string libpng;
  std::string date;
};

Machine DescribeMachine();

// The figures the tool is tuned against, each with its bound and the worst row.
struct Check {
  std::string what;
  std::string bound;
  Figure value;
  std::string where;
  bool within = true;
  int decimals = 2;
};

std::vector<Check> Checks(const std::vector<Row>& rows, const std::optional<CopyRow>& copy);

// The heading and the tables: decode, encode, the BMP file against cp (when it was measured)
// and the checks.
void PrintTables(const Options& options, const Machine& machine, const std::vector<Row>& rows,
                 const std::optional<CopyRow>& copy, const std::vector<Check>& checks,
                 std::ostream& out);

// A warning for each image whose samples libpng decoded otherwise, and every failed step;
// returns whether a step failed.
bool PrintProblems(const std::vector<Row>& rows, const std::optional<CopyRow>& copy,
                   std::ostream& out);

void WriteJson(const std::string& path, const Options& options, const Machine& machine,
               const std::vector<Row>& rows, const std::optional<CopyRow>& copy,
               const std::vector<Check>& checks);

// --level-table: a row for each image and codec level, then the same summed over each size.
void PrintLevelTables(const std::vector<ImageLevels>& measured, int runs, std::ostream& out);

}  // namespace bench
