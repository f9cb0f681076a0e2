// The canonical form of arbitrary names, as a run forms its places, from working directories of
// several depths and with long folder names (the first byte picks one). An accepted name is
// absolute, at most 128 characters, upper-cased and made of 8.3 components, holds no refused
// character, carries the wildcard flag exactly when its last component holds * or ?, and is its own
// canonical name. Only 64 and 68 are raised. The drive is taken as typed, whatever the character:
// the resolve refuses every drive but the host's with 68, and must take every other accepted name
// to the same canonical name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/errors.h"
#include "runtime/names.h"
#include "tests/support/memory_host.h"

namespace {

const std::optional<std::string> directories[] = {
    "/maps",
    "/",
    std::nullopt,  // the host cannot tell its working directory
    "/home/ann/quake/id1/maps",
    "/maps//maps/",
    "/home/ann/My Quake Maps",  // folders reached by their short aliases
    "/maps/ad_sepulcher.dir/Start",
    // 117 characters as a canonical prefix: most names pass 128 from here.
    "/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/abcdefgh/"
    "abcdefgh/abcdefgh/abcd",
};

std::string shown(std::string_view text) {
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      result += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      result += hex;
    }
  }
  return result;
}

[[noreturn]] void finding(const char* what, std::string_view name, std::string_view text) {
  std::fprintf(stderr, "canonical(\"%s\") = \"%s\": %s\n", shown(name).c_str(), shown(text).c_str(),
               what);
  std::abort();
}

bool refused(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

template <typename Action>
int failure_of(Action&& action) {
  try {
    action();
  } catch (const nudgit::Failure& failure) {
    return failure.number;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::optional<std::string>& cwd = directories[data[0] % std::size(directories)];
  const std::string_view name(reinterpret_cast<const char*>(data) + 1, size - 1);

  nudgit::test::MemoryHost host(cwd);
  host.add_file("/maps/e1m1.map", "");
  host.add_file("/maps/maps/Start.map", "");
  host.add_file("/maps/maps/longmapname.map", "");
  host.add_directory("/home/ann/quake/id1/maps");
  host.add_file("/maps/ad_sepulcher.map", "");
  host.add_file("/maps/ad_sepulcher2.map", "");
  host.add_file("/home/ann/My Quake Maps/e1m1.map", "");
  host.add_directory("/home/ann/My Quaking Maps");

  nudgit::CanonicalName canonical;
  const int number = failure_of([&] { canonical = nudgit::Names(host).canonical(name); });
  if (number != 0) {
    if (number != nudgit::error::bad_file_name && number != nudgit::error::device_unavailable) {
      finding("an error number other than 64 and 68", name, std::to_string(number));
    }
    return 0;
  }

  const std::string& text = canonical.text;
  if (text.size() > 128) finding("longer than 128 characters", name, text);
  if (text.size() < 3 || text[1] != ':' || !is_separator(text[2])) {
    finding("not a drive and a root", name, text);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i >= 2 && refused(text[i])) finding("holds a refused character", name, text);
    if (text[i] >= 'a' && text[i] <= 'z') finding("holds a lower-case letter", name, text);
  }

  // Components: 8 name characters, a period, 3 extension characters at most.
  std::string last;
  for (std::size_t start = 3; start <= text.size();) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string component = text.substr(start, end - start);
    if (component == "." || component == "..") finding("keeps a . or .. component", name, text);
    if (!component.empty() && component.front() == '.') {
      finding("a component begins with a period", name, text);
    }
    const std::size_t period = component.find('.');
    const std::size_t name_length = std::min(period, component.size());
    if (name_length > 8) finding("a component name over 8 characters", name, text);
    if (period != std::string::npos) {
      if (component.find('.', period + 1) != std::string::npos) {
        finding("two periods in a component", name, text);
      }
      if (component.size() - period - 1 > 3) finding("an extension over 3 characters", name, text);
    }
    last = component;
    start = end + 1;
  }
  const bool wildcard = last.find_first_of("*?") != std::string::npos;
  if (canonical.wildcard != wildcard) finding("the wildcard flag is wrong", name, text);

  nudgit::CanonicalName again;
  if (failure_of([&] { again = nudgit::Names(host).canonical(text); }) != 0 || again.text != text ||
      again.wildcard != canonical.wildcard) {
    finding("is not its own canonical name", name, text);
  }

  nudgit::ResolvedName resolved;
  const int resolve_number = failure_of([&] { resolved = nudgit::Names(host).resolve(name); });
  if (resolve_number == 0 && resolved.canonical.text != text) {
    finding("the resolve forms another canonical name", name, text);
  }
  if (resolve_number != 0 &&
      !(resolve_number == nudgit::error::device_unavailable && text[0] != nudgit::host_drive)) {
    finding("the resolve refuses an accepted name", name, text);
  }
  return 0;
}
