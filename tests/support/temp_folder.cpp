#include "tests/support/temp_folder.h"

#include <random>
#include <string>
#include <system_error>

TempFolder::TempFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  // A name that is taken is tried again with another; a temporary folder that cannot be written
  // leaves the last name, and the test's own file operations report it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = std::filesystem::temp_directory_path() / ("vellio-test-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) return;
    if (ec) std::filesystem::create_directories(path.parent_path(), ec);
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}
