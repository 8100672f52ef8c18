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
  build/native/tools/vellio_sample docs/sample-before.png out/sample-after.png
fi
echo "deliverables in out/:"
ls -l out/
