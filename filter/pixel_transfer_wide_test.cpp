// Host buffers beyond 2 GB: sample offsets must be formed in 64 bits. The buffer is a sparse
// mapping of which only the touched pages are ever backed, so the test costs a few pages. Linked
// into the native tests only (the mapping is the POSIX one).

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "filter/pixel_transfer.h"

namespace {

constexpr std::size_t kGiB = std::size_t{1} << 30;

struct SparseMapping {
  std::size_t size;
  void* address;
  explicit SparseMapping(std::size_t bytes)
      : size(bytes),
        address(mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  SparseMapping(const SparseMapping&) = delete;
  SparseMapping& operator=(const SparseMapping&) = delete;
  ~SparseMapping() {
    if (address != MAP_FAILED) munmap(address, size);
  }
  std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(address); }
};

}  // namespace

TEST(PixelTransferWide, OffsetsBeyondTwoGigabytesReachTheirSamples) {
  struct Case {
    const char* what;
    std::int32_t rowBytes, columnBytes;
    int width, height;
  };
  // The third row or column starts exactly 2 GB in, which 32-bit arithmetic would turn negative.
  const Case cases[] = {
      {"rows 1 GB apart", static_cast<std::int32_t>(kGiB), 3, 1, 3},
      {"columns 1 GB apart", 3 * 4, static_cast<std::int32_t>(kGiB), 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SparseMapping mapping(2 * kGiB + 4096);
    ASSERT_NE(mapping.address, MAP_FAILED);
    const HostPixels view{mapping.bytes(), c.rowBytes, c.columnBytes, 1, 0, 0, 8, 255};
    std::uint8_t* last = mapping.bytes() + 2 * kGiB;  // the last pixel's red sample
    last[0] = 51;
    last[1] = 102;
    last[2] = 255;

    ImageRGBA source(c.width, c.height);
    readSource(view, 0, 0, -1, source);
    const float* px = source.pixels.data() + source.pixels.size() - 4;
    EXPECT_EQ(px[0], 51.0f / 255.0f);
    EXPECT_EQ(px[1], 102.0f / 255.0f);
    EXPECT_EQ(px[2], 1.0f);

    ImageRGBA rendered(c.width, c.height);
    for (std::size_t i = 0; i < rendered.pixels.size(); i += 4) {
      rendered.pixels[i] = 0.6f;
      rendered.pixels[i + 3] = 1;
    }
    const ImageF coverage(c.width, c.height);
    writeOutput(view, {0, 0, c.width, c.height},
                {0, 0, 0, 0, source, rendered, coverage, 1, 0, false, -1});
    EXPECT_EQ(last[0], 153);
    EXPECT_EQ(last[1], 0);
  }
}
