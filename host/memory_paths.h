// Paths in a folder tree held in memory (the web page's host, and the test
// hosts): one spelling per path, with "/" between components.
#pragma once

#include <string>
#include <string_view>

namespace nudgit::host::memory_paths {

// One spelling per path: "/maps//e1m1/" is "/maps/e1m1".
inline std::string normal(std::string_view path) {
  std::string result;
  for (const char c : path) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  if (result.empty() || result.front() != '/') result.insert(result.begin(), '/');
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

// The folder that holds a normal path; "/" for what lies in the root.
inline std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace nudgit::host::memory_paths
