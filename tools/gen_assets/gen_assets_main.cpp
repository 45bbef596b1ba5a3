// gen_assets <qualified-function> <content-folder> <output.cpp> [<chat-url>]
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "gen_assets.hpp"

// The address is checked before the folder is read, and the whole source is rendered in memory
// before the output is touched, so a failure in those steps leaves an earlier output as it was.
// Returns 2 for a wrong argument count and 1 for an exception.
int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr
        << "usage: gen_assets <qualified-function> <content-folder> <output.cpp> [<chat-url>]\n";
    return 2;
  }
  try {
    std::string chat_url = argc == 5 ? argv[4] : "";
    // An empty fourth argument is checked too, while a missing one goes on as an empty address,
    // which fails only where a placeholder occurs.
    if (argc == 5) gen_assets::check_chat_url(chat_url);
    std::vector<gen_assets::SourceFile> files = gen_assets::read_folder(argv[2]);
    for (auto& file : files) gen_assets::substitute_chat_url(file, chat_url);
    std::string source = gen_assets::render_table(argv[1], files);

    // Written aside and renamed, so an interrupted run leaves no half table behind.
    std::filesystem::path output = argv[3];
    std::filesystem::path partial = output;
    partial += ".partial";
    {
      // The inner block ends the stream's life, and so closes the file, before the rename.
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << source;
      if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, output);
  } catch (const std::exception& e) {
    std::cerr << "gen_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
