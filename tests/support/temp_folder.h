#pragma once
// A fresh, empty folder below the system's temporary folder, removed with everything in it when
// this goes out of scope. Test programs run side by side, so the name is random.

#include <filesystem>

struct TempFolder {
  std::filesystem::path path;
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
};
