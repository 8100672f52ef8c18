#pragma once
// A Windows handle closed on every path. Calls report failure as a null handle or as
// INVALID_HANDLE_VALUE, by the call; neither is closed.

#include <windows.h>

struct OwnedHandle {
  HANDLE handle = nullptr;

  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE owned) : handle(owned) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle);
  }

  bool valid() const { return handle && handle != INVALID_HANDLE_VALUE; }
};
