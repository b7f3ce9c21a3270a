#!/usr/bin/env bash
# Formats the C++ sources in place with .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/format-files.sh
FormatFiles | xargs -0 -r clang-format -i
