#pragma once
// The lines of qwpack plan's output, as the tests read them (native and Windows builds alike).
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Each line of at least four tab-separated fields (key, mode, outcome, target, reason ...), by
// its first field; a CR before the line's end is dropped.
inline std::map<std::string, std::vector<std::string>> PlanRows(const std::string& output) {
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0, tab;
    while ((tab = line.find('\t', start)) != std::string::npos) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));
    if (fields.size() >= 4) rows[fields[0]] = fields;
  }
  return rows;
}
