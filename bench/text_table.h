// The text tables trim-bench prints, and how a figure reads in a cell: "-" where it is
// missing.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// Columns padded to their widest cell, the first two left-aligned and the rest right-aligned,
// with a rule under the heading.
class Table {
 public:
  void Header(std::vector<std::string> cells) { rows_.insert(rows_.begin(), std::move(cells)); }
  void Add(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void Print(std::ostream& out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

std::string Fixed(const std::optional<double>& value, int decimals);

// Milliseconds: under 10 with two decimals, under 100 with one, the rest whole.
std::string Ms(const std::optional<double>& value);

// Bytes as KB with one decimal; "-" for none.
std::string Kilobytes(int64_t bytes);

// "WIDTHxHEIGHT".
std::string SizeText(int width, int height);

}  // namespace bench
