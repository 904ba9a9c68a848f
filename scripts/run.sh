#!/usr/bin/env bash
# Installs what is missing, builds and starts Trevalon, optionally on a site folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
# The program alone, with what it needs beside it (its Resources folder and the
# resident compressor helper); the tests and benchmarks are test.sh's to build.
build trevalon
export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD_DIR/bin/trevalon" "$@"
fi
exec "$BUILD_DIR/bin/trevalon" "$@"
