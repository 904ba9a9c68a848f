#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build
# The real FTP servers the publishing tests talk to; a run without them fails
# instead of skipping those tests.
fetch_ftp_servers
export TREVALON_REQUIRE_FTP_SERVERS=1
# The whole-site benchmark's documentation tree (never fails).
"$ROOT/scripts/fetch-bench-data.sh" "$BUILD_DIR"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
