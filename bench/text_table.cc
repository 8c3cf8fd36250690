/*
 * Lays out rows of text cells as aligned columns and turns optional numbers into cell text, with
 * "-" for a missing figure or for no bytes.
 */
#include "bench/text_table.h"

#include <algorithm>
#include <cstdio>

namespace bench {

// Widths come from every row, the heading included, and rows may have fewer cells than others; the
// rule matches the heading line after its trailing spaces are cut.
void Table::Print(std::ostream& out) const {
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

std::string Fixed(const std::optional<double>& value, int decimals) {
  if (!value) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

std::string Ms(const std::optional<double>& value) {
  if (!value) return "-";
  // For example 5.123 gives "5.12", 42.37 gives "42.4" and 150.6 gives "151".
  return Fixed(value, *value < 10 ? 2 : *value < 100 ? 1 : 0);
}

std::string Kilobytes(int64_t bytes) {
  return bytes > 0 ? Fixed(bytes / 1024.0, 1) : "-";
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace bench
