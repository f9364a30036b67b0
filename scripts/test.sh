#!/usr/bin/env bash
# Installs the dependencies, builds everything with warnings as errors and runs the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVANE_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure
