/*
 * Tests joinPath's separator rule case by case and that case-blind comparison requires equal whole
 * texts, separators included.
 */
#include "setup/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/setup_files.h"

TEST(Paths, JoinInsertsOneSeparatorOnlyWhereMissing) {
  struct Case {
    const wchar_t* left;
    const wchar_t* right;
    const wchar_t* joined;
  };
  const Case cases[] = {
      {L"C:", L"Photoshop.exe", L"C:|Photoshop.exe"},  // a drive alone is still joined
      {L"/opt/Adobe", L"Photoshop.exe", L"/opt/Adobe|Photoshop.exe"},
      {L"/opt/Adobe/", L"Photoshop.exe", L"/opt/Adobe/Photoshop.exe"},
      {L"/opt/Adobe//", L"x", L"/opt/Adobe//x"},  // what is there stays
      {L"", L"x", L"x"},
      {L"a", L"", L"a|"},
  };
  for (const Case& c : cases) {
    // Names the failing pair in the test output, since all cases share one expectation.
    SCOPED_TRACE(testing::Message() << c.left << " + " << c.right);
    EXPECT_EQ(joinPath(c.left, c.right), withSeparator(c.joined));
  }
  EXPECT_EQ(joinPath(L"A", {L"Adobe", L"UXP", L"PS.json"}), withSeparator(L"A|Adobe|UXP|PS.json"));
  // A trailing backslash counts as a separator only where it is the preferred one; elsewhere
  // joinPath would add '/' after it.
  if (std::filesystem::path::preferred_separator == '\\') {
    EXPECT_EQ(joinPath(L"C:\\PS\\", L"Photoshop.exe"), L"C:\\PS\\Photoshop.exe");
  }
}

TEST(Paths, LetterCaseComparisonCoversWholeTexts) {
  EXPECT_EQ(lowerCase(L"C:\\Program Files\\ADOBE\\Photoshop.EXE"),
            L"c:\\program files\\adobe\\photoshop.exe");
  EXPECT_TRUE(equalIgnoringCase(L"C:\\PS\\Photoshop.exe", L"c:\\ps\\PHOTOSHOP.EXE"));
  // Both orders: the length test fails first either way.
  EXPECT_FALSE(equalIgnoringCase(L"C:\\PS\\Photoshop.exe", L"C:\\PS\\Photoshop.exe2"));
  EXPECT_FALSE(equalIgnoringCase(L"C:\\PS\\Photoshop.exe2", L"C:\\PS\\Photoshop.exe"));
  // Separators are compared as characters, not normalised.
  EXPECT_FALSE(equalIgnoringCase(L"C:\\PS\\Photoshop.exe", L"C:/PS/Photoshop.exe"));
}
