#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug information). VELARC_WERROR=ON in the
# environment turns warnings into errors, as the CI build does; without it they stay warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELARC_WERROR="${VELARC_WERROR:-OFF}" "$@" >/dev/null
cmake --build build -j"$(nproc)"
