#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build
# The whole-site benchmark's documentation tree (never fails).
"$ROOT/scripts/fetch-bench-data.sh" "$BUILD_DIR"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
