#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through
# ctest twice: in a normal build, then in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer. A third, small build with the plain C++ paths
# (VELMORA_PORTABLE) runs the loudness meter's tests and a conversion, and a
# last one builds the converter alone, as a cluster node does. The tests
# start what they need themselves (a private PulseAudio server); the window
# tests render off screen.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test
ctest --test-dir build/test --output-on-failure --timeout 900 -j2

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON
cmake --build build/asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure --timeout 1800 -j2

# Only the targets and tests that the plain paths change: the meters against
# libebur128, the limiter, and velmora-convert normalising real songs.
cmake -S . -B build/portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_PORTABLE=ON
cmake --build build/portable --target dsp_tests cli_tests engine_tests
ctest --test-dir build/portable --output-on-failure --timeout 900 -j2 \
  -R '^LoudnessMeter\.|^TruePeakMeter\.|^TruePeakLimiter\.|^Loudness\.NormalisedTargets'

# The converter alone, as a cluster node builds it: Qt Core and no
# GoogleTest are looked up, and the program links no other part of Qt.
cmake -S . -B build/converter -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WINDOW=OFF -DBUILD_TESTING=OFF
cmake --build build/converter --target velmora-convert
if grep -E '^(Qt6Gui|Qt6Widgets|Qt6Multimedia|GTest)_DIR:' build/converter/CMakeCache.txt \
    || ldd build/converter/bin/velmora-convert | grep -E 'libQt6(Gui|Widgets|Multimedia)'; then
  echo "The converter-only build needs more than Qt Core" >&2
  exit 1
fi
