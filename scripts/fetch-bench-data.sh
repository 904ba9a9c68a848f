#!/usr/bin/env bash
# Puts a real documentation site into the build folder for the whole-site
# benchmark: Debian's Python 3.11 documentation, unpacked from its package
# without installing it. Does nothing when the tree is there already. Never
# fails: without the tree the benchmark says so and skips.
set -u

mkdir -p "${1:?usage: fetch-bench-data.sh BUILD_DIR}" 2>/dev/null || exit 0
dest="$(cd "$1" && pwd)/bench-data"
site="$dest/python3.11-doc/usr/share/doc/python3.11/html"
[ -f "$site/index.html" ] && exit 0

work="$(mktemp -d)" || exit 0
trap 'rm -rf "$work"' EXIT
(
  cd "$work" || exit 1
  if ! ls python3.11-doc_*.deb >/dev/null 2>&1; then
    timeout 300 apt-get download python3.11-doc >/dev/null 2>&1 || exit 1
  fi
  rm -rf "$dest/python3.11-doc.new" && mkdir -p "$dest" &&
    dpkg -x python3.11-doc_*.deb "$dest/python3.11-doc.new" || exit 1
  # The package links two scripts to other packages' files; without those
  # packages the links lead nowhere, and no minifier reads them.
  find "$dest/python3.11-doc.new" -xtype l -delete
  rm -rf "$dest/python3.11-doc" && mv "$dest/python3.11-doc.new" "$dest/python3.11-doc"
) || echo "The documentation tree for the whole-site benchmark could not be fetched; that benchmark will skip."
exit 0
