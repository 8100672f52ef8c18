#!/usr/bin/env bash
# Sets the machine up (scripts/setup.sh) and builds the deliverables into out/:
# Vellio.8bf (x86-64) and Vellio.Setup.exe (i386), then renders the sample image.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

for preset in win64 win32 native; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

mkdir -p out
for f in build/win64/filter/Vellio.8bf build/win32/setup/Vellio.Setup.exe; do
  [ -f "$f" ] && cp "$f" out/
done
if [ -x build/native/tools/vellio_sample ]; then
  # The README's sample: the filter played through the test host on docs/sample-before.png.
  build/native/tools/vellio_sample docs/sample-before.png out/sample-after.png \
    Shap="R 130 70 380 250 56" DrOn=true PnRf=50 Dspr=80 PnRg=20 LcOp=15 PnGn=12
fi
echo "deliverables in out/:"
ls -l out/
