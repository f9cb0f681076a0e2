// The Windows host on the real system: what Win32 says, in our kinds.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using host::Refusal;
using test::ScratchDir;

host::Host& system() {
  return host::system_host();
}

TEST(HostWin32, ReportsTheWorkingDirectoryWithItsDrive) {
  const std::optional<std::string> cwd = system().working_directory();
  ASSERT_TRUE(cwd);
  ASSERT_GE(cwd->size(), 3u);
  EXPECT_EQ((*cwd)[1], ':');
  EXPECT_EQ(std::filesystem::path(*cwd), std::filesystem::current_path());
}

}  // namespace
}  // namespace nudgit
