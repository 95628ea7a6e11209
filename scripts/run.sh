#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target velmora velmora_templates

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built build/release/bin/velmora, but there is no display to show its window on."
  echo "On a machine without a desktop, run it under a virtual display:"
  echo "  xvfb-run -a build/release/bin/velmora"
  exit 1
fi
exec build/release/bin/velmora
