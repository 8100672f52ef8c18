#include "filter/start.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "filter/call_state.h"
#include "filter/descriptor.h"
#include "filter/panel.h"
#include "filter/pixel_transfer.h"
#include "filter/render_settings.h"
#include "filter/work_region.h"
#include "renderer/coverage.h"
#include "renderer/image.h"
#include "renderer/outline.h"
#include "renderer/parallel_rows.h"
#include "renderer/params.h"
#include "renderer/render.h"
#include "renderer/render_cache.h"

namespace {

void setResult(OSErr value) {
  if (g_callState.result) *g_callState.result = value;
}

// The end of every call that got past the edit request: empty rectangles end the host's
// continue loop at once.
void endRequests() {
  setHostInRect({});
  setHostOutRect({});
}

// The transparency clear visits every row of the filter rectangle, which may be far larger than
// the work region, so bands of rows are cleared side by side. A band is a view of its own rows:
// its first row is filter row `first`, and the work region is moved up with it.
void clearAlphaOutsideInBands(const HostPixels& out, int width, int height,
                              const FilterRegion& work, int alphaPlane) {
  if (alphaPlane < 0) return;
  parallelRows(height, [&](int first, int last) {
    HostPixels band = out;
    band.originY = out.originY - first;
    FilterRegion bandWork = work;
    bandWork.y0 = work.y0 - first;
    bandWork.y1 = work.y1 - first;
    clearAlphaOutside(band, width, last - first, bandWork, alphaPlane);
  });
}

// A region of filter pixels in document coordinates. It lies inside the filter rectangle, so
// every value fits the rectangle's 32 bits.
VRect documentRect(const FilterRegion& region, std::int64_t left, std::int64_t top) {
  return {static_cast<std::int32_t>(top + region.y0), static_cast<std::int32_t>(left + region.x0),
          static_cast<std::int32_t>(top + region.y1), static_cast<std::int32_t>(left + region.x1)};
}

// A sample count of a filter rectangle side: sides beyond 32 bits (only a host with a rectangle
// from -2^31 to 2^31 - 1 could give one) are held at the largest int, which no image reaches.
int sideLength(std::int32_t from, std::int32_t to) {
  const std::int64_t length = static_cast<std::int64_t>(to) - from;
  return static_cast<int>(std::min<std::int64_t>(length, std::numeric_limits<int>::max()));
}

// A coverage about to be drawn into: all zero at the work region's size.
void zeroed(ImageF& image, int width, int height) {
  if (image.width == width && image.height == height) {
    std::fill(image.values.begin(), image.values.end(), 0.0f);
  } else {
    image = ImageF(width, height);
  }
}

}  // namespace

void startJob(FilterRecord& host, PaneSettings& settings) {
  if (!checkEditRequest(host, settings)) {
    setResult(userCanceledErr);
    return;
  }
  readDescriptorParams(host, settings);

  const VRect filter = hostFilterRect();
  const int width = sideLength(filter.left, filter.right);
  const int height = sideLength(filter.top, filter.bottom);
  if (width <= 0 || height <= 0) {  // nothing to filter
    endRequests();
    return;
  }

  if (host.depth != 8 && host.depth != 16) {
    setResult(filterBadMode);
    endRequests();
    return;
  }
  const float scale = host.depth == 16 ? 32768.0f : 255.0f;  // 16-bit 32768 stands for 1.0
  const int layerPlanes = host.inLayerPlanes;
  const int colourPlanes = layerPlanes >= 1 ? layerPlanes : host.planes;
  const int alphaPlane = layerPlanes >= 1 && host.inTransparencyMask > 0 ? layerPlanes : -1;
  // Every plane read or written must be among the planes requested, 0 to planes - 1.
  if (colourPlanes < 3 || host.planes < 3 || alphaPlane >= host.planes) {
    setResult(filterBadMode);
    endRequests();
    return;
  }

  std::vector<Shape> shapes = parseOutline(settings.Shap);
  if (shapes.empty()) shapes = parseOutline(defaultOutlineText(filter));
  const Bounds bounds = outlineBounds(shapes);
  const RenderParams params = renderParamsFor(settings);
  const float proportional = proportionalScale(params, outlineSize(bounds));
  const int margin = workMargin(proportional, settings.Frst, settings.PnRc);
  const FilterRegion work = workRegion(bounds, filter.left, filter.top, width, height, margin);

  // Whole rectangles, except that opaque mode reads only the work region and writes only the
  // outline's surroundings, so a small pane on a large layer costs little.
  FilterRegion output = work;
  VRect inRect = filter;
  VRect outRect = filter;
  FilterRegion inBuffer{0, 0, width, height};
  FilterRegion outBuffer = inBuffer;
  if (settings.Opaq) {
    output = opaqueOutputRegion(bounds, filter.left, filter.top, work);
    if (work.empty() || output.empty()) {
      endRequests();
      return;
    }
    inRect = documentRect(work, filter.left, filter.top);
    outRect = documentRect(output, filter.left, filter.top);
    inBuffer = work;
    outBuffer = output;
  }
  setHostInRect(inRect);
  setHostOutRect(outRect);
  host.inLoPlane = host.outLoPlane = 0;
  host.inHiPlane = host.outHiPlane = static_cast<std::int16_t>(host.planes - 1);
  host.inputRate = 0x10000;  // 1.0 in 16.16
  if (!host.advanceState) {  // a host that cannot hand out pixels gets nothing done
    endRequests();
    return;
  }
  const OSErr advanced = host.advanceState();
  setResult(advanced);
  if (advanced != 0 || !host.inData || !host.outData) {
    endRequests();
    return;
  }
  const HostPixels in{static_cast<std::uint8_t*>(host.inData),
                      host.inRowBytes,
                      host.inColumnBytes,
                      host.inPlaneBytes,
                      inBuffer.x0,
                      inBuffer.y0,
                      host.depth,
                      scale};
  const HostPixels out{static_cast<std::uint8_t*>(host.outData),
                       host.outRowBytes,
                       host.outColumnBytes,
                       host.outPlaneBytes,
                       outBuffer.x0,
                       outBuffer.y0,
                       host.depth,
                       scale};

  // On a transparent layer the pane is all there is: the rest of the rectangle goes clear.
  if (!settings.Opaq) clearAlphaOutsideInBands(out, width, height, work, alphaPlane);
  if (work.empty()) {
    endRequests();
    return;
  }
  const int workWidth = work.width();
  const int workHeight = work.height();

  static ImageRGBA g_sourceImage;
  ensureSize(g_sourceImage, workWidth, workHeight);
  readSource(in, work.x0, work.y0, alphaPlane, g_sourceImage);

  static std::string g_coverageKey;
  static ImageF g_coverageImage;
  const std::string key = coverageKey(settings.Shap, std::int64_t{filter.left} + work.x0,
                                      std::int64_t{filter.top} + work.y0, workWidth, workHeight);
  if (key != g_coverageKey || g_coverageImage.width != workWidth ||
      g_coverageImage.height != workHeight) {
    // No key while the coverage is incomplete: a rasterising cut short by an exception must not
    // leave a coverage that a later call with the old key would take as its own.
    g_coverageKey.clear();
    zeroed(g_coverageImage, workWidth, workHeight);
    rasterizeShapes(shapes, static_cast<double>(std::int64_t{filter.left} + work.x0),
                    static_cast<double>(std::int64_t{filter.top} + work.y0), g_coverageImage);
    g_coverageKey = key;
  }

  static RenderCache g_renderCache;
  static ImageRGBA g_outputImage;
  const int factor = draftFactor(settings.PnDf, workWidth, workHeight);
  static RenderCache g_draftRenderCache;
  static ImageRGBA g_draftSourceImage;
  static ImageRGBA g_draftOutputImage;
  static ImageF g_draftCoverageImage;
  static std::string g_draftCoverageKey;

  const ImageRGBA* rendered = &g_outputImage;
  if (factor < 2) {
    renderPane(g_sourceImage, g_coverageImage, params, g_outputImage, kDefaultRenderTuning,
               &g_renderCache, key);
  } else {
    downsampleSource(g_sourceImage, factor, g_draftSourceImage);
    const std::string draftKey = key + "#" + std::to_string(factor);
    if (draftKey != g_draftCoverageKey) {
      g_draftCoverageKey.clear();
      downsampleCoverage(g_coverageImage, factor, g_draftCoverageImage);
      g_draftCoverageKey = draftKey;
    }
    // Lengths shrink with the draft, and pixels outside the pane are shaded too: the bilinear
    // enlargement reads draft pixels on both sides of the outline.
    RenderParams draftParams = params;
    draftParams.pixelScale = 1.0f / static_cast<float>(factor);
    draftParams.shadeOutside = true;
    renderPane(g_draftSourceImage, g_draftCoverageImage, draftParams, g_draftOutputImage,
               kDefaultRenderTuning, &g_draftRenderCache, draftKey);
    rendered = &g_draftOutputImage;
  }

  writeOutput(out, output,
              {work.x0, work.y0, filter.left, filter.top, g_sourceImage, *rendered, g_coverageImage,
               factor, settings.PnGn, settings.Opaq, alphaPlane});
  if (host.progressProc) host.progressProc(1, 1);
  endRequests();
}
