/*
 * Checks the name filters for display and folder names, the case-insensitive detection of
 * duplicate install paths, and the exact text of the found-install log line.
 */
#include "setup/discovery.h"

#include <gtest/gtest.h>

// Each name is tried both as a DisplayName and as a folder name. "Photoshop" alone and a name with
// a leading space pass only as a DisplayName, since a folder name must start with "adobe
// photoshop". Only "elements" excludes a name, so Lightroom passes both.
TEST(Discovery, EditorNamesWithoutElements) {
  struct Case {
    const wchar_t* name;
    bool displayName;  // as an Uninstall entry's DisplayName
    bool folderName;   // as a folder under the program folder's Adobe folder
  };
  const Case cases[] = {
      {L"Adobe Photoshop 2024", true, true},
      {L"ADOBE PHOTOSHOP CC 2019", true, true},
      {L"adobe photoshop", true, true},
      {L"Adobe Photoshop2025", true, true},
      {L"Adobe Photoshop Elements 2024", false, false},
      {L"Adobe Photoshop 2024 ELEMENTS", false, false},
      {L"Photoshop", true, false},  // a folder must begin with the maker's name
      {L"Adobe Photoshop Lightroom", true, true},
      {L" Adobe Photoshop 2024", true, false},
      {L"Adobe Photo shop", false, false},
      {L"Adobe Illustrator 2024", false, false},
      {L"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.name << '"');
    EXPECT_EQ(isPhotoshopDisplayName(c.name), c.displayName);
    EXPECT_EQ(isPhotoshopFolderName(c.name), c.folderName);
  }
}

TEST(Discovery, SamePathInOtherLetterCaseIsOneInstall) {
  const std::vector<PhotoshopInstall> installs{
      {L"C:\\Program Files\\Adobe\\Adobe Photoshop 2024\\Photoshop.exe", 25, kMachineX64},
      {L"D:\\PS\\Photoshop.exe", 22, kMachineX64},
  };
  struct Case {
    const wchar_t* path;
    bool known;
  };
  // Only letter case is ignored. A missing character, a trailing space or another year makes a
  // different path, and an empty list holds no path at all.
  const Case cases[] = {
      {L"C:\\Program Files\\Adobe\\Adobe Photoshop 2024\\Photoshop.exe", true},
      {L"c:\\program files\\adobe\\ADOBE PHOTOSHOP 2024\\photoshop.exe", true},
      {L"d:\\ps\\PHOTOSHOP.EXE", true},
      {L"C:\\Program Files\\Adobe\\Adobe Photoshop 2024\\Photoshop.ex", false},
      {L"C:\\Program Files\\Adobe\\Adobe Photoshop 2024\\Photoshop.exe ", false},
      {L"C:\\Program Files\\Adobe\\Adobe Photoshop 2025\\Photoshop.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path);
    EXPECT_EQ(containsInstallPath(installs, c.path), c.known);
  }
  EXPECT_FALSE(containsInstallPath({}, L"D:\\PS\\Photoshop.exe"));
}

TEST(Discovery, FoundLine) {
  struct Case {
    PhotoshopInstall install;
    const wchar_t* line;
  };
  // The version prints in decimal and the machine as four upper-case hex digits, so 0x014C keeps
  // its leading zero. A non-ASCII path passes through unchanged.
  const Case cases[] = {
      {{L"C:\\PS\\Photoshop.exe", 25, 0x8664},
       L"found Photoshop 25 machine 0x8664: C:\\PS\\Photoshop.exe"},
      {{L"C:\\PS\\Photoshop.exe", 26, 0xAA64},
       L"found Photoshop 26 machine 0xAA64: C:\\PS\\Photoshop.exe"},
      {{L"C:\\PS\\Photoshop.exe", 21, 0x014C},
       L"found Photoshop 21 machine 0x014C: C:\\PS\\Photoshop.exe"},
      {{L"C:\\PS\\Photoshop.exe", 0, 0},
       L"found Photoshop 0 machine 0x0000: C:\\PS\\Photoshop.exe"},
      {{L"C:\\P\u00e9\\Photoshop.exe", 65535, 0xFFFF},
       L"found Photoshop 65535 machine 0xFFFF: C:\\P\u00e9\\Photoshop.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line);
    EXPECT_EQ(foundInstallLine(c.install), c.line);
  }
}
