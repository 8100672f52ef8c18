#pragma once
// The two records that steer a render. Lengths are in full-size pixels (document pixels at 100 %);
// the render driver turns them into pixels of the image being rendered with one factor per
// render. Angles are degrees, 0 pointing up (towards smaller y) and growing clockwise.

#include <array>

using Rgb = std::array<float, 3>;

// The user's settings for one render, converted from the scripting parameters.
struct RenderParams {
  float lightAngle = 0;      // degrees towards the light
  float lightIntensity = 0;  // 1 for the scripting value 100; no edge reflection unless > 0
  float refraction = 0;      // 1 for 100
  float depth = 0;           // glass thickness, pixels; no refraction unless > 0
  float dispersion = 0;      // spread of the channels' refraction, 1 for 100
  float frost = 0;           // pixels; none unless > 0
  Rgb fillColor{};           // tint, 0..1
  float fillOpacity = 0;     // 0..1
  Rgb lightColor{};          // (1, 1, 1) is white light
  float splay = 0;           // 0..1: normals bend towards the glass's centre
  float rimGlow = 0;         // extra lit edge width, pixels; negative counts as 0
  float reflection = 0;      // 0..1; off unless > 0
  float shadowOpacity = 0;   // 0..1; the drop shadow is on exactly when > 0
  Rgb shadowColor{};         // 0..1
  float shadowOffsetX = 0;   // whole full-size pixels
  float shadowOffsetY = 0;
  float shadowSize = 0;      // blur size, pixels, not below 0
  float shadowSpread = 0;    // 0..1 share of the size that grows the outline instead of blurring
  float proportionalRef = 0; // reference size, pixels; 0 switches proportional scaling off
  float proportionalMin = 0;
  float proportionalMax = 0;
  float pixelScale = 1;      // 1 at full size, 1/S on the draft path
  bool shadeOutside = false; // shade pixels of coverage 0 too (draft path)
};

// Fixed constants of the pane's look. Fields marked "scaled" are lengths in full-size pixels that
// the render driver multiplies by the render scale before use.
struct RenderTuning {
  float refractDepthBias;      // scaled; added to depth in the refraction strength
  float refractBevelPerDepth;  // refraction bevel width per pixel of depth
  float refractBevelBase;      // scaled
  float refractFalloffExp;     // refraction falloff across the bevel
  float normalBlurBase;        // scaled; base sigma of the normal smoothing
  float normalBlurPerDepth;
  float dispersionRed;
  float dispersionGreen;
  float dispersionBlue;
  float presmoothWeight;       // outer weight w of the backdrop's [w, 1 - 2w, w]; off unless > 0
  float frostSigmaScale;
  float frostSigmaExp;
  float backdropGain;
  float backdropOffset;
  float shadeBevelPerDepth;
  float shadeBevelBase;        // scaled
  float edgeZoneBase;          // scaled where used
  float lightElevation;        // degrees above the image plane
  float specularExp;
  float specularWeight;
  float mirrorSpecularWeight;
  float diffuseWeight;
  float rimStrength;
  float reflectionBlur;        // scaled where used
  float reflectionOffset;      // scaled where used
  float reflectionGain;
  float rimFalloffExp;
  float rimBase;
  float rimTowardWeight;
  float rimAwayWeight;
  float rimFacingExp;
  float splayBend;
  float splayShadeBend;
  float splayRefractBoost;
  float splayRefractBevel;
  float splayShadeBevel;
  float shadowSigmaScale;
};

// The only tuning in the system; every render at full size and on the draft path uses it.
inline constexpr RenderTuning kDefaultRenderTuning{
    .refractDepthBias = 0.375f,
    .refractBevelPerDepth = 0.95f,
    .refractBevelBase = 3.5f,
    .refractFalloffExp = 3.4f,
    .normalBlurBase = 1.0f,
    .normalBlurPerDepth = 0.3f,
    .dispersionRed = 0.15f,
    .dispersionGreen = 0.0f,
    .dispersionBlue = -0.05f,
    .presmoothWeight = 0.185f,
    .frostSigmaScale = 0.41f,
    .frostSigmaExp = 1.0f,
    .backdropGain = 0.9914f,
    // One unit in the last place above the float nearest 0.6 / 255.
    .backdropOffset = 0.0023529413f,
    .shadeBevelPerDepth = 0.835f,
    .shadeBevelBase = 4.0f,
    .edgeZoneBase = 4.0f,
    .lightElevation = 35.0f,
    .specularExp = 30.0f,
    .specularWeight = 0.35f,
    .mirrorSpecularWeight = 0.45f,
    .diffuseWeight = 0.18f,
    .rimStrength = 0.9f,
    .reflectionBlur = 10.0f,
    .reflectionOffset = 10.0f,
    .reflectionGain = 1.15f,
    .rimFalloffExp = 4.0f,
    .rimBase = 0.12f,
    .rimTowardWeight = 1.0f,
    .rimAwayWeight = 0.5f,
    .rimFacingExp = 1.5f,
    .splayBend = 3.2f,
    .splayShadeBend = 3.3f,
    .splayRefractBoost = 0.0f,
    .splayRefractBevel = 0.0f,
    .splayShadeBevel = 0.0f,
    .shadowSigmaScale = 0.425f,
};

// Proportional factor for a glass of the given size (full-size pixels): 1 when proportionalRef is
// 0 or less, else size / proportionalRef held between proportionalMin and proportionalMax.
// With the start selector's values: size 50 gives 0.5, size 0 gives 0.2, size 10000 gives 40.
float proportionalScale(const RenderParams& params, float size);
