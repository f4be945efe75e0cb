#!/usr/bin/env bash
# Prints the size of the release HalvornController.exe of each Windows width as its zip carries it,
# beside the smallest dialog program the same toolchain and flags make (bench/win32/BareDialog.cpp),
# and their ratio. Figures, not a test.
#
#   bench/exe-size.sh [WINDOWS_BUILD_DIR [WINDOWS64_BUILD_DIR]]
#       (default: build/windows and build/windows64, the windows and windows64 presets)
set -euo pipefail
cd "$(dirname "$0")/.."

builds=("${1:-build/windows}" "${2:-build/windows64}")
presets=(windows windows64)

for i in 0 1; do
  build=${builds[$i]}
  if [[ $build == "build/${presets[$i]}" ]]; then
    cmake --preset "${presets[$i]}" >/dev/null
  fi
  cmake --build "$build" -j 2 --target HalvornController bare_dialog >/dev/null
  program=$build/HalvornController.exe
  bare=$build/bench/bare_dialog.exe
  program_size=$(stat -c %s "$program")
  # The download: the zip CPack makes from the install rules.
  zipped="(no unzip here to read the zip)"
  if command -v unzip >/dev/null; then
    rm -rf "$build/packages"
    (cd "$build" && cpack -G ZIP >/dev/null)
    zipped=$(unzip -Z -l "$build"/packages/*.zip | awk '$NF ~ /HalvornController\.exe$/ { print $4 }')
  fi
  bare_size=$(stat -c %s "$bare")
  echo "== ${presets[$i]} ($build)"
  printf '%-28s %9s bytes\n' "HalvornController.exe" "$program_size" "the same in the zip" "$zipped" \
    "bare dialog program" "$bare_size"
  awk -v p="$program_size" -v b="$bare_size" 'BEGIN { printf "%-28s %9.2f\n", "ratio", p / b }'
done
