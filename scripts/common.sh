# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TREVALON_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev
  libtidy-dev libzip-dev libgumbo-dev libsodium-dev libcurl4-openssl-dev openssl
  optipng yui-compressor default-jre-headless default-jdk-headless
  python3 python3-pyftpdlib python3-openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 fonts-dejavu-core
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring
  minify lftp
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  # The strictness tests run scripts with node; a node already on the PATH
  # (not from Debian's package) serves as well.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# build [TARGET...]: configures, then builds the targets named, or everything
# (the program, every test and every benchmark) when none is named.
build() {
  local targets=()
  local target
  for target in "$@"; do
    targets+=(--target "$target")
  done
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
}
