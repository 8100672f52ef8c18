// The start selector with scripting values and an outline text from outside: whatever they hold,
// the call must end with a result and never crash, read or write outside the host's buffers, or
// trip a sanitizer. Any such report is a finding.
//
// Input: 18 doubles taken bit for bit (so NaNs, infinities and huge values all come up) for the
// numeric keys below, one byte of flags (opaque, proportional, draft, shadow, 16-bit layer,
// transparency plane), then the outline text. The layer is 40 x 32 pixels, below the parallel
// threshold, so every pass runs on this thread; texts that could make the parser fill memory
// with arc points are skipped, as in the outline target.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/host_api.h"
#include "filter/pane_settings.h"
#include "filter/plugin_main.h"
#include "tests/fuzz/outline_limits.h"

namespace {

constexpr int kWidth = 40, kHeight = 32;
constexpr std::size_t kMaxText = 1024;
constexpr double kMaxArcPoints = 1 << 15;

double PaneSettings::*const kNumbers[] = {
    &PaneSettings::Frst, &PaneSettings::PnRc, &PaneSettings::Dpth, &PaneSettings::DrSz,
    &PaneSettings::DrDs, &PaneSettings::DrAn, &PaneSettings::LgtA, &PaneSettings::LgtI,
    &PaneSettings::Rfrc, &PaneSettings::Dspr, &PaneSettings::PnRg, &PaneSettings::PnRf,
    &PaneSettings::PnGn, &PaneSettings::Sply, &PaneSettings::FlOp, &PaneSettings::LcOp,
    &PaneSettings::DrOp, &PaneSettings::DrSp,
};
constexpr std::size_t kNumberBytes = sizeof kNumbers / sizeof kNumbers[0] * sizeof(double);

// The host's buffers hold exactly the filter rectangle, interleaved, with guard bytes after them
// that must never change.
struct Buffers {
  std::vector<std::uint8_t> in, out;
  int planes = 4;
  int sampleBytes = 1;
};
Buffers* g_buffers = nullptr;
FilterRecord* g_record = nullptr;
constexpr std::size_t kGuard = 64;

OSErr VELLIO_HOST_CALL advanceState() {
  FilterRecord& r = *g_record;
  Buffers& b = *g_buffers;
  const std::int32_t column = b.planes * b.sampleBytes;
  // Opaque mode asks for parts of the rectangle: serve each from its own first pixel.
  const VRect in = r.bigDocumentData->inRect32, out = r.bigDocumentData->outRect32;
  if (in.left < 0 || in.top < 0 || in.right > kWidth || in.bottom > kHeight || out.left < 0 ||
      out.top < 0 || out.right > kWidth || out.bottom > kHeight) {
    __builtin_trap();  // a request outside the filter rectangle
  }
  r.inData = b.in.data() + (in.top * kWidth + in.left) * column;
  r.outData = b.out.data() + (out.top * kWidth + out.left) * column;
  r.inRowBytes = r.outRowBytes = kWidth * column;
  r.inColumnBytes = r.outColumnBytes = column;
  r.inPlaneBytes = r.outPlaneBytes = b.sampleBytes;
  return 0;
}

void VELLIO_HOST_CALL progress(std::int32_t, std::int32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kNumberBytes + 1 || size > kNumberBytes + 1 + kMaxText) return 0;
  PaneSettings settings;
  for (std::size_t k = 0; k < sizeof kNumbers / sizeof kNumbers[0]; ++k) {
    std::memcpy(&(settings.*kNumbers[k]), data + k * sizeof(double), sizeof(double));
  }
  // A shadow hundreds of pixels wide is legitimate but makes a grid of millions of cells, far too
  // slow for a fuzzing run under the sanitizers; sizes from 1e12 up stay, since they test the
  // conversions, and fail fast.
  if (std::isfinite(settings.DrSz) && std::fabs(settings.DrSz) > 64 &&
      std::fabs(settings.DrSz) < 1e12) {
    settings.DrSz = std::copysign(64.0, settings.DrSz);
  }
  const std::uint8_t flags = data[kNumberBytes];
  settings.Opaq = flags & 1;
  settings.PnPr = flags & 2;
  settings.PnDf = flags & 4;
  settings.DrOn = flags & 8;
  settings.Shap.assign(reinterpret_cast<const char*>(data) + kNumberBytes + 1,
                       size - kNumberBytes - 1);
  if (tooManyArcPoints(settings.Shap.data(), settings.Shap.size(), kMaxArcPoints)) return 0;

  Buffers buffers;
  buffers.sampleBytes = flags & 16 ? 2 : 1;
  buffers.planes = flags & 32 ? 4 : 3;
  const std::size_t bytes =
      static_cast<std::size_t>(kWidth) * kHeight * buffers.planes * buffers.sampleBytes;
  buffers.in.assign(bytes + kGuard, 0x5A);
  buffers.out.assign(bytes + kGuard, 0x5A);

  BigDocumentStruct big{};
  big.filterRect32 = {0, 0, kHeight, kWidth};
  FilterRecord record{};
  record.bigDocumentData = &big;
  record.depth = flags & 16 ? 16 : 8;
  record.planes = static_cast<std::int16_t>(buffers.planes);
  record.inLayerPlanes = 3;
  record.inTransparencyMask = flags & 32 ? 1 : 0;
  record.advanceState = advanceState;
  record.progressProc = progress;
  g_buffers = &buffers;
  g_record = &record;

  std::intptr_t slot = reinterpret_cast<std::intptr_t>(&settings);
  std::int16_t result = 0;
  PluginMain(filterSelectorStart, &record, &slot, &result);
  // -1 is the defined end of a call whose images cannot be allocated (an absurd shadow size
  // asks for a grid no vector can hold); anything else but success is a finding.
  if (result != 0 && result != -1) __builtin_trap();
  for (std::size_t i = bytes; i < bytes + kGuard; ++i) {
    if (buffers.in[i] != 0x5A || buffers.out[i] != 0x5A) __builtin_trap();
  }
  return 0;
}
