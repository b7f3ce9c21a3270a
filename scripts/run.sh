#!/usr/bin/env bash
# Set-up, build and start the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
if [[ -x build/app/velarczip ]]; then
    exec build/app/velarczip "$@"
fi
exec build/cli/velarczip-cli list tests/data/sample.zip
