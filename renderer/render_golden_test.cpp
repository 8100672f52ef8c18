// A fixed scene rendered end to end and compared with a committed reference, so that no later
// change (a faster pass, a reordered sum) alters the pane's look unnoticed. The reference is a
// 16-bit PNG anyone can open; the README shows it. To accept a deliberate change of the look,
// run this test once with VELLIO_UPDATE_GOLDEN=1 and commit the rewritten files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "renderer/render.h"
#include "tests/support/png_io.h"
#include "tests/support/scenes.h"

namespace {

const std::string kDir = VELLIO_GOLDEN_DIR;
const std::string kBackdropFile = kDir + "/golden_backdrop.png";
const std::string kPaneFile = kDir + "/golden_pane.png";

// A 16-bit file holds a value to within 1 / 131070; this allows some 13 times that, about a
// twentieth of one 8-bit step, for float differences between compilers and maths libraries.
constexpr float kTolerance = 1e-4f;

// Backdrop, outline and settings of the scene: drop shadow, reflection, splay and dispersion on,
// light from the top left.
struct GoldenScene {
  ImageRGBA source = checkerBackdrop(256, 192, 16);
  ImageF mask = roundedRectCoverage(256, 192, {44, 36, 212, 152, 30});
  RenderParams params = typicalPane();

  GoldenScene() {
    params.lightAngle = 315;
    params.lightIntensity = 1;
    params.refraction = 1;
    params.dispersion = 1;
    params.fillOpacity = 0.08f;
    params.splay = 0.5f;
    params.rimGlow = 2;
    params.shadowOpacity = 0.6f;
    params.shadowColor = {0.05f, 0.05f, 0.1f};
    params.shadowOffsetX = 8;
    params.shadowOffsetY = 10;
    params.shadowSpread = 0.1f;
  }
};

struct Difference {
  float worst = 0;
  std::size_t over = 0;  // values beyond the tolerance
};

Difference compare(const ImageRGBA& a, const ImageRGBA& b) {
  Difference d;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const float e = std::fabs(a.pixels[i] - b.pixels[i]);
    d.worst = std::max(d.worst, e);
    if (!(e <= kTolerance)) ++d.over;
  }
  return d;
}

}  // namespace

TEST(GoldenImage, PaneOverCheckerboardMatchesTheReference) {
  const GoldenScene scene;
  ImageRGBA pane;
  renderPane(scene.source, scene.mask, scene.params, pane, kDefaultRenderTuning, nullptr, "");

  if (std::getenv("VELLIO_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(writePng(kBackdropFile, scene.source));
    ASSERT_TRUE(writePng(kPaneFile, pane));
    GTEST_SKIP() << "reference images rewritten in " << kDir;
  }

  const std::optional<ImageRGBA> backdrop = readPng(kBackdropFile);
  const std::optional<ImageRGBA> reference = readPng(kPaneFile);
  ASSERT_TRUE(backdrop && reference) << "missing reference images in " << kDir;
  ASSERT_EQ(reference->width, pane.width);
  ASSERT_EQ(reference->height, pane.height);
  // The committed backdrop is the one rendered over, so the README shows the true input.
  EXPECT_LE(compare(*backdrop, scene.source).worst, 1e-5f);
  const Difference d = compare(pane, *reference);
  EXPECT_EQ(d.over, 0u) << "largest difference " << d.worst;
}
