// Writes the engine's case tables from the pinned Unicode data beside it:
//   make_case_tables CaseFolding-V.txt UnicodeData-V-cased.txt OUT.inc
// CaseFolding-V.txt is the Unicode Character Database's file as published;
// UnicodeData-V-cased.txt holds the lines of UnicodeData.txt that carry a
// simple upper- or lower-case mapping (fields 13 and 14), unchanged. The
// output defines sorted pair tables (code point, mapped code point) for the
// simple case folding (statuses C and S) and the simple upper and lower
// case, and the version taken from the first line of CaseFolding-V.txt.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<unsigned long, unsigned long>>;

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ';')) fields.push_back(Trim(field));
  if (!line.empty() && line.back() == ';') fields.push_back("");
  return fields;
}

unsigned long Hex(const std::string& s) {
  return std::strtoul(s.c_str(), nullptr, 16);
}

void Write(std::ostream& out, const char* name, const Pairs& pairs) {
  out << "inline constexpr CasePair " << name << "[] = {\n";
  for (const auto& [from, to] : pairs)
    out << "    {0x" << std::hex << from << ", 0x" << to << "},\n";
  out << std::dec << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_case_tables CaseFolding.txt UnicodeData-cased.txt OUT.inc\n";
    return 2;
  }
  std::ifstream folding(argv[1]);
  std::ifstream data(argv[2]);
  if (!folding || !data) {
    std::cerr << "make_case_tables: cannot read the input files\n";
    return 1;
  }
  std::string line;
  std::string version;
  Pairs fold;
  while (std::getline(folding, line)) {
    if (version.empty() && line.rfind("# CaseFolding-", 0) == 0) {
      version = line.substr(14);
      const size_t dot_txt = version.find(".txt");
      if (dot_txt != std::string::npos) version.resize(dot_txt);
    }
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (Trim(line).empty()) continue;
    const std::vector<std::string> f = Split(line);
    if (f.size() < 3) continue;
    if (f[1] == "C" || f[1] == "S") fold.emplace_back(Hex(f[0]), Hex(f[2]));
  }
  Pairs upper;
  Pairs lower;
  while (std::getline(data, line)) {
    const std::vector<std::string> f = Split(line);
    if (f.size() < 14) continue;
    if (!f[12].empty()) upper.emplace_back(Hex(f[0]), Hex(f[12]));
    if (!f[13].empty()) lower.emplace_back(Hex(f[0]), Hex(f[13]));
  }
  if (version.empty() || fold.empty() || upper.empty() || lower.empty()) {
    std::cerr << "make_case_tables: the input files are not the Unicode data expected\n";
    return 1;
  }
  std::ofstream out(argv[3]);
  out << "// Made by make_case_tables from the Unicode " << version << " data; do not edit.\n\n";
  out << "inline constexpr const char kUnicodeCaseVersion[] = \"" << version << "\";\n\n";
  Write(out, "kCaseFold", fold);
  Write(out, "kCaseUpper", upper);
  Write(out, "kCaseLower", lower);
  out.close();
  if (!out) {
    std::cerr << "make_case_tables: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
