// What the Windows tests need to know about the system they run on.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nudgit::test {

// True under Wine, which lets some things through that Windows refuses (a
// write-only open of a read-only file, as root).
inline bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Under Wine, a folder for scratch files reached through drive Z:, the
// host's root ("Z:\tmp"), where the scratch folders of C: are not.
inline std::optional<std::filesystem::path> scratch_on_drive_z() {
  if (!under_wine()) return std::nullopt;
  const std::filesystem::path folder = L"Z:\\tmp";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

// The root of a second drive that lies on another file system, when the
// test machine has one ("Y:\", which tools/check-windows points at /dev/shm).
inline std::optional<std::filesystem::path> second_drive() {
  const std::filesystem::path root = L"Y:\\";
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return std::nullopt;
  return root;
}

}  // namespace nudgit::test
