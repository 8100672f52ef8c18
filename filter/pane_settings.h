#pragma once
// The persistent parameter record: one field per scripting key, named by its key, in the order
// the finish selector writes them, then the edit flag. Values are kept exactly as the host sends
// them and are never clamped here: colours 0..255, amounts 0..100, lengths in document pixels,
// angles in degrees with 0 pointing up. One record lives per host data slot and is never freed.

#include <string>

struct PaneSettings {
  double LgtA = -45;  // light angle
  double LgtI = 80;   // light intensity
  double Rfrc = 80;   // refraction
  double Dpth = 20;   // depth, pixels
  double Dspr = 50;   // dispersion
  double Frst = 4;    // frost, pixels
  double FlRd = 255;  // fill colour
  double FlGr = 255;
  double FlBl = 255;
  double FlOp = 0;    // fill opacity
  std::string Shap;   // outline text, document pixels; owned bytes, NULs included
  bool Opaq = false;  // opaque mode
  bool PnPr = true;   // proportional scaling
  double PnRc = 0;    // reach: least backdrop margin around the shape, pixels
  bool PnDf = false;  // draft preview
  double LcRd = 255;  // light colour
  double LcGr = 255;
  double LcBl = 255;
  double LcOp = 0;    // light colour amount
  double Sply = 0;    // splay
  double PnRg = 0;    // rim glow
  double PnRf = 0;    // edge reflection
  double PnGn = 0;    // grain
  bool PnGl = false;  // global light: carried, never rendered
  bool DrOn = false;  // drop shadow on
  double DrRd = 0;    // shadow colour
  double DrGr = 0;
  double DrBl = 0;
  double DrOp = 35;            // shadow opacity
  double DrAn = -45;           // shadow angle
  double DrDs = 12;            // shadow distance, pixels
  double DrSz = 24;            // shadow size (blur), pixels
  double DrSp = 0;             // shadow spread
  bool editRequested = false;  // this run answers an edit request; no key of its own

  friend bool operator==(const PaneSettings&, const PaneSettings&) = default;
};

// The defaults: what a new record holds and what a played descriptor starts from. A constant
// expression, so that the module runs no initialiser of its own when it is loaded; clang 14
// cannot evaluate libstdc++'s std::string in one, and its builds (the fuzz targets) take a
// plain constant instead.
#if defined(__clang__)
inline const PaneSettings kDefaultPaneSettings{};
#else
inline constexpr PaneSettings kDefaultPaneSettings{};
#endif
