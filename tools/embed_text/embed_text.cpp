// Writes a C++ source that defines a function returning a file's bytes as text, so page
// scripts stay real .js files and are never pasted into string literals.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_text <qualified-function> <input> <output.cpp>\n";
    return 2;
  }
  std::string function = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "embed_text: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string ns, name = function;
  if (auto pos = function.rfind("::"); pos != std::string::npos) {
    ns = function.substr(0, pos);
    name = function.substr(pos + 2);
  }
  std::ofstream out(argv[3], std::ios::binary);
  out << "// Generated from " << argv[2] << "; do not edit.\n#include <string_view>\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n";
  out << "namespace {\nconstexpr char kData[] = {";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 16 == 0) out << "\n";
    out << static_cast<int>(static_cast<signed char>(data[i])) << ",";
  }
  out << "0};\n}  // namespace\nstd::string_view " << name << "() { return {kData, " << data.size()
      << "}; }\n";
  if (!ns.empty()) out << "}  // namespace " << ns << "\n";
  return out ? 0 : 1;
}
