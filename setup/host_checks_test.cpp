/*
 * Table-driven tests of the host checks, built from install records that differ only in major
 * version and machine type. They fix which architecture is picked from the installs found and
 * which is used when there are none. They also fix which process names count as the editor and
 * which code the version check returns for a list of majors.
 */
#include "setup/host_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A machine value that is neither x64 nor arm64, which the cases use to show that such installs
// are passed over.
constexpr std::uint16_t kI386 = 0x014C;

PhotoshopInstall install(std::int32_t major, std::uint16_t machine, const wchar_t* path = L"P") {
  return {path, major, machine};
}

}  // namespace

TEST(HostChecks, ArchFollowsTheNewestX64OrArm64Install) {
  struct Case {
    const char* name;
    std::vector<PhotoshopInstall> installs;
    std::uint16_t machine;
  };
  // Read together, the cases require that the highest major among x64 and arm64 installs wins, a
  // tie keeps the earlier entry, and other machines (i386, 0) are skipped however high their
  // major. Major 0 still takes part, and nothing eligible gives 0. In the third case, x64 25 beats
  // x64 24 and the later arm64 25 only ties, so x64 stays.
  const Case cases[] = {
      {"none", {}, 0},
      {"one x64", {install(25, kMachineX64)}, kMachineX64},
      {"x64 24 and 25, then arm64 25: the first 25 wins",
       {install(24, kMachineX64), install(25, kMachineX64), install(25, kMachineArm64)},
       kMachineX64},
      {"arm64 25 before x64 25",
       {install(25, kMachineArm64), install(25, kMachineX64)},
       kMachineArm64},
      {"newer arm64 after older x64",
       {install(24, kMachineX64), install(25, kMachineArm64)},
       kMachineArm64},
      {"i386 passed over however new", {install(30, kI386), install(22, kMachineX64)}, kMachineX64},
      {"only i386", {install(25, kI386)}, 0},
      {"unreadable header passed over", {install(30, 0)}, 0},
      {"unreadable version is still a choice", {install(0, kMachineX64)}, kMachineX64},
      {"two unreadable versions: the first",
       {install(0, kMachineArm64), install(0, kMachineX64)},
       kMachineArm64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(machineOfNewestInstall(c.installs), c.machine);
  }
}

TEST(HostChecks, ArchWithoutInstallAsksForArm64Only) {
  EXPECT_EQ(machineWithoutInstall(kMachineArm64), kMachineArm64);
  // Every native machine other than arm64, including 0 and i386, falls back to x64.
  for (std::uint16_t native : {kMachineX64, std::uint16_t{0}, kI386}) {
    SCOPED_TRACE(native);
    EXPECT_EQ(machineWithoutInstall(native), kMachineX64);
  }
}

TEST(HostChecks, EditorProcessByExactNameInAnyCase) {
  struct Case {
    const wchar_t* name;
    bool editor;
  };
  // Only the name varies here, and 42 is the same in every case.
  const Case cases[] = {
      {L"Photoshop.exe", true},   {L"PHOTOSHOP.EXE", true},        {L"photoshop.exe", true},
      {L"Photoshop2.exe", false}, {L"PhotoshopHelper.exe", false}, {L"Photoshop", false},
      {L"Photoshop.exe ", false}, {L"xPhotoshop.exe", false},      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.name << '"');
    EXPECT_EQ(isPhotoshopProcess({42, c.name}), c.editor);
  }
}

TEST(HostChecks, PsCheckCode) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> majors;
    int code;
  };
  // The codes as the cases fix them: 3 for no installs, 2 when every major is below 23, and 0 once
  // any major is 23 or higher or is 0.
  const Case cases[] = {
      {"none found", {}, 3},
      {"only older", {22, 21}, 2},
      {"22 alone is older", {22}, 2},
      {"23 is the oldest usable", {23}, 0},
      {"a newer one among older ones", {21, 22, 25}, 0},
      {"unreadable version counts as usable", {21, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PhotoshopInstall> installs;
    for (std::int32_t major : c.majors) installs.push_back(install(major, kMachineX64));
    EXPECT_EQ(psCheckCode(installs), c.code);
  }
}
