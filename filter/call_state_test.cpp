/*
 * Checks the call-state accessors against a test host: which rectangle fields hostFilterRect
 * reads, which fields each setter writes on the 32-bit and 16-bit paths, and that a missing record
 * stops both. Every case starts from known values, so a read or write of the wrong field shows up.
 */
#include "filter/call_state.h"

#include <gtest/gtest.h>

#include "tests/host/test_host.h"

namespace {

// Field-by-field equality for both rectangle types, local to these tests, so EXPECT_TRUE can
// compare them.
bool operator==(const VRect& a, const VRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
bool operator==(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

struct CallStateTest : testing::Test {
  TestHost host;
  // Each test starts with the test host's record and result in the call state and no settings;
  // TearDown clears it so no pointer into the fixture outlives the test.
  void SetUp() override { g_callState = {&host.record, &host.result, nullptr}; }
  void TearDown() override { g_callState = {}; }
};

}  // namespace

TEST_F(CallStateTest, FilterRectComesFromTheFieldsInUse) {
  struct Case {
    const char* what;
    bool bigDocument;
    std::int32_t using32;
    VRect expected;
  };
  // The two rectangles differ in every field, so the result shows which set was read; the 16-bit
  // one holds both int16 extremes.
  host.record.filterRect = {-1, -32768, 32767, 5};
  host.bigDocument.filterRect32 = {-70000, 10, 70000, 2000000};
  const Case cases[] = {
      {"32-bit fields in use", true, 1, {-70000, 10, 70000, 2000000}},
      {"any non-zero flag counts", true, -2, {-70000, 10, 70000, 2000000}},
      // 16-bit values keep their sign: -1 stays -1, not 65535.
      {"offered, not in use", true, 0, {-1, -32768, 32767, 5}},
      {"not offered", false, 1, {-1, -32768, 32767, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.bigDocument.PluginUsing32BitCoordinates = c.using32;
    host.record.bigDocumentData = c.bigDocument ? &host.bigDocument : nullptr;
    EXPECT_TRUE(hostFilterRect() == c.expected);
  }
}

TEST_F(CallStateTest, RequestedRectanglesGoToTheFieldsInUse) {
  struct Case {
    VRect rect;
    Rect low16;  // what the 16-bit fields get
  };
  // The last case's right edge traced: 2000000 is 30 × 65536 + 33920, and 33920 read as int16 is
  // 33920 - 65536 = -31616.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{1, -2, 300, 32767}, {1, -2, 300, 32767}},
      {{70000, -70000, 65536, 32768}, {4464, -4464, 0, -32768}},  // the low 16 bits
      {{-1, 65535, 131071, 2000000}, {-1, -1, -1, -31616}},
  };
  // Sentinels the setters must leave alone in the fields not in use.
  const Rect untouched16{11, 12, 13, 14};
  const VRect untouched32{21, 22, 23, 24};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.top << " " << c.rect.left << " " << c.rect.bottom
                                    << " " << c.rect.right);
    for (const bool using32 : {true, false}) {
      host.bigDocument.PluginUsing32BitCoordinates = using32 ? 1 : 0;
      host.record.inRect = host.record.outRect = untouched16;
      host.bigDocument.inRect32 = host.bigDocument.outRect32 = untouched32;
      setHostInRect(c.rect);
      // The output rectangle is the input reversed, so a setter writing into the other's field
      // fails the check.
      setHostOutRect({c.rect.right, c.rect.bottom, c.rect.left, c.rect.top});
      if (using32) {
        EXPECT_TRUE(host.bigDocument.inRect32 == c.rect);
        EXPECT_TRUE((host.bigDocument.outRect32 ==
                     VRect{c.rect.right, c.rect.bottom, c.rect.left, c.rect.top}));
        EXPECT_TRUE(host.record.inRect == untouched16);
        EXPECT_TRUE(host.record.outRect == untouched16);
      } else {
        EXPECT_TRUE(host.record.inRect == c.low16);
        EXPECT_TRUE((host.record.outRect ==
                     Rect{c.low16.right, c.low16.bottom, c.low16.left, c.low16.top}));
        EXPECT_TRUE(host.bigDocument.inRect32 == untouched32);
        EXPECT_TRUE(host.bigDocument.outRect32 == untouched32);
      }
    }
  }
}

TEST_F(CallStateTest, WithoutAHostRecordNothingIsReadOrWritten) {
  // Only the record is cleared; the fixture's host still holds its fields, which must stay unread
  // and unwritten.
  g_callState.record = nullptr;
  EXPECT_TRUE(hostFilterRect() == VRect{});
  setHostInRect({1, 2, 3, 4});
  setHostOutRect({1, 2, 3, 4});
  EXPECT_TRUE(host.bigDocument.inRect32 == VRect{});
  EXPECT_TRUE(host.record.outRect == Rect{});
}
