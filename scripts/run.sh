#!/usr/bin/env bash
# Installs the dependencies, builds the debug program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build build --target telvane-desktop
exec ./build/app/telvane-desktop
