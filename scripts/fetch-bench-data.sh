#!/usr/bin/env bash
# Puts real sites into the build folder for the whole-site benchmark, each
# unpacked from Debian packages without installing them:
#   python3.11-doc   Debian's Python 3.11 documentation (pages, one large
#                    index script);
#   scripts-site     a script-heavy tree: the browser libraries of a few
#                    libjs-* packages (over 300 scripts and their styles).
# Does nothing for a tree that is there already. Never fails: without a tree
# the benchmark says so and skips it.
set -u

mkdir -p "${1:?usage: fetch-bench-data.sh BUILD_DIR}" 2>/dev/null || exit 0
dest="$(cd "$1" && pwd)/bench-data"

work="$(mktemp -d)" || exit 0
trap 'rm -rf "$work"' EXIT

# download PACKAGE...: the packages' .deb files into $work (apt-get download
# writes into the current folder).
download() {
  (cd "$work" && timeout 300 apt-get download "$@" >/dev/null 2>&1)
}

site="$dest/python3.11-doc/usr/share/doc/python3.11/html"
if [ ! -f "$site/index.html" ]; then
  (
    if ! ls "$work"/python3.11-doc_*.deb >/dev/null 2>&1; then
      download python3.11-doc || exit 1
    fi
    rm -rf "$dest/python3.11-doc.new" && mkdir -p "$dest" &&
      dpkg -x "$work"/python3.11-doc_*.deb "$dest/python3.11-doc.new" || exit 1
    # The package links two scripts to other packages' files; without those
    # packages the links lead nowhere, and no minifier reads them.
    find "$dest/python3.11-doc.new" -xtype l -delete
    rm -rf "$dest/python3.11-doc" && mv "$dest/python3.11-doc.new" "$dest/python3.11-doc"
  ) || echo "The documentation tree for the whole-site benchmark could not be fetched; that benchmark will skip."
fi

# The script-heavy tree: each package's folder under /usr/share/javascript
# becomes a folder of the site. Links (between the packages' own files, or to
# packages not fetched) are dropped, so the tree holds real files only.
scripts="$dest/scripts-site"
if [ ! -f "$scripts.complete" ]; then
  (
    packages="libjs-jquery-ui libjs-jquery-datatables libjs-bootstrap5 libjs-d3"
    # shellcheck disable=SC2086
    download $packages || exit 1
    rm -rf "$scripts.new" "$work/x" && mkdir -p "$scripts.new" "$work/x" || exit 1
    for package in $packages; do
      dpkg -x "$work/${package}"_*.deb "$work/x/$package" || exit 1
    done
    find "$work/x" -type l -delete
    for folder in "$work"/x/*/usr/share/javascript/*; do
      [ -d "$folder" ] && cp -R "$folder" "$scripts.new/" || exit 1
    done
    rm -rf "$scripts" "$scripts.complete" && mv "$scripts.new" "$scripts" && touch "$scripts.complete"
  ) || echo "The script-heavy tree for the whole-site benchmark could not be fetched; that benchmark will skip it."
fi
exit 0
