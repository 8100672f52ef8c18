#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "setup/entry.h"
#include "setup/log.h"

namespace {

// How the thread that ran the frame stands with COM afterwards: asking for the multithreaded
// apartment answers RPC_E_CHANGED_MODE on a thread that joined a single-threaded one, S_OK on a
// thread that joined none. Each run gets a fresh thread, which starts outside any apartment.
HRESULT probeAfter(std::vector<const wchar_t*> argv) {
  HRESULT probe = E_FAIL;
  std::thread([&] {
    runSetup(static_cast<int>(argv.size()), argv.data());
    probe = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(probe)) CoUninitialize();
  }).join();
  g_logPath.clear();
  return probe;
}

}  // namespace

TEST(ComApartment, JoinedSingleThreadedOnlyOnceArgumentsAreThere) {
  EXPECT_EQ(probeAfter({L"Vellio.Setup.exe", L"", L"no-such-word"}), RPC_E_CHANGED_MODE);
  EXPECT_EQ(probeAfter({L"Vellio.Setup.exe", L""}), S_OK);
}
