#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format; prints what differs and fails if anything does.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/format-files.sh
FormatFiles | xargs -0 -r clang-format --dry-run --Werror
