// The definition reader on any bytes, as an FGD and as a DEF, each include
// fetching the same bytes again: it must neither fault nor raise, and what
// it keeps stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "map/definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"fuzz.fgd", "fuzz.def"}) {
    nudgit::DefinitionReader reader;
    // No path: every include is read again, up to the bounds on depth and
    // on files.
    const nudgit::IncludeFetch fetch =
        [&text](std::string_view include, std::string_view,
                std::string& why) -> std::optional<nudgit::DefinitionText> {
      if (include.empty()) {
        why = "empty";
        return std::nullopt;
      }
      return nudgit::DefinitionText{std::string(include), text, "", ""};
    };
    reader.read({name, text, "", ""}, fetch);
    const nudgit::Definitions read = reader.result();
    if (read.files.size() > nudgit::definition_files_limit || read.notes.size() > 33) {
      std::fprintf(stderr, "%zu files, %zu notes kept\n", read.files.size(), read.notes.size());
      std::abort();
    }
    for (const std::string& line : nudgit::definitions_words(read)) {
      if (line.empty()) std::abort();
    }
  }
  return 0;
}
