#!/usr/bin/env bash
# Installs the dependencies, configures, builds and runs every test suite.
# Usage: scripts/test.sh [preset...]   (default: the "default" preset)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
# The packages are in: the OpenGL tests must run, not skip.
export QZ_REQUIRE_GL=1

presets=("$@")
((${#presets[@]})) || presets=(default)

for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)"
done
