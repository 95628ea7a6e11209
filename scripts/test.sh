#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through
# ctest. The tests start what they need themselves (a private PulseAudio
# server); the window tests render off screen.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test
ctest --test-dir build/test --output-on-failure --timeout 600 -j2
