# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TREVALON_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev
  libtidy-dev libzip-dev zlib1g-dev libgumbo-dev libsodium-dev libcurl4-openssl-dev openssl
  optipng yui-compressor default-jre-headless default-jdk-headless
  python3 python3-pyftpdlib python3-openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 fonts-dejavu-core
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring
  minify lftp
  iproute2
)

# install_missing [PACKAGE...]: installs the packages named (PACKAGES when none
# is named) that are not installed yet.
install_missing() {
  local wanted=("$@")
  [ $# -gt 0 ] || wanted=("${PACKAGES[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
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

# ---- Real FTP servers for the tests ------------------------------------------
# Debian's pure-ftpd, vsftpd and proftpd (mod_tls comes in proftpd-mod-crypto)
# conflict with one another as installed packages, so they are unpacked into
# the build folder instead (ftp-servers/<name>), and only the libraries they
# load are installed, with libfaketime, which moves a server's clock for the
# tests of a server whose clock is off. vsftpd logs in local users only, through PAM: the tests
# use one system user of their own, without a shell, whose password only the
# root account can read, and a PAM service of their own that lets no other
# user in. Fetching is done once; a later call checks and returns.

FTP_SERVER_LIBRARIES=(
  libcap2 libcrypt1 libpam0g libpam-modules libsodium23 libssl3 libwrap0
  libacl1 libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2 libncursesw6
  libpcre2-8-0 libpcre2-posix3 libtinfo6 zlib1g
  libfaketime
)
FTP_TEST_USER=trevalon-ftp
FTP_TEST_PAM_SERVICE=trevalon-test-ftp
FTP_TEST_SECRETS=/var/lib/trevalon-test-ftp

# fetch_ftp_servers: unpacks the servers into $BUILD_DIR/ftp-servers and sets
# up the test user; fails when that cannot be done.
fetch_ftp_servers() {
  local dest="$BUILD_DIR/ftp-servers"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  install_missing "${FTP_SERVER_LIBRARIES[@]}"
  mkdir -p "$dest"
  local name packages
  for name in pure-ftpd vsftpd proftpd; do
    [ -f "$dest/$name.complete" ] && continue
    case $name in
      proftpd) packages="proftpd-core proftpd-mod-crypto" ;;
      *) packages=$name ;;
    esac
    local work
    work="$(mktemp -d)"
    # apt-get download writes into the current folder as its own user (_apt),
    # where that user may write; the packages are checked against the signed
    # package lists either way.
    chmod 755 "$work"
    [ "$(id -u)" -ne 0 ] || chown _apt "$work" 2>/dev/null || true
    # shellcheck disable=SC2086
    if ! (cd "$work" && apt-get download $packages); then
      $sudo apt-get update -q && (cd "$work" && apt-get download $packages) || {
        rm -rf "$work"
        echo "The FTP server $name could not be downloaded." >&2
        return 1
      }
    fi
    rm -rf "$dest/$name"
    local deb
    for deb in "$work"/*.deb; do
      dpkg -x "$deb" "$dest/$name"
    done
    rm -rf "$work"
    touch "$dest/$name.complete"
  done

  # vsftpd enters the user's home before the folder a test gives it: "/".
  local created=""
  if ! id -u "$FTP_TEST_USER" >/dev/null 2>&1; then
    # A group of that name left behind by an earlier user is taken over.
    local group=(--user-group)
    getent group "$FTP_TEST_USER" >/dev/null && group=(--gid "$FTP_TEST_USER")
    $sudo useradd --system --no-create-home --home-dir / --shell /usr/sbin/nologin "${group[@]}" "$FTP_TEST_USER"
    created=1
  elif [ "$(getent passwd "$FTP_TEST_USER" | cut -d: -f6)" != / ]; then
    $sudo usermod --home / "$FTP_TEST_USER"
  fi
  # One password for the machine, so that several clones share the user; a
  # user made anew (its password file left from before) is given it again.
  local secret="$FTP_TEST_SECRETS/password"
  if ! $sudo test -s "$secret"; then
    $sudo install -d -m 0700 "$FTP_TEST_SECRETS"
    local password
    password="$(openssl rand -hex 24)"
    [ ${#password} -eq 48 ] || { echo "No password could be made for $FTP_TEST_USER." >&2; return 1; }
    printf '%s\n' "$password" | $sudo tee "$secret.new" >/dev/null
    $sudo chmod 0600 "$secret.new"
    printf '%s:%s\n' "$FTP_TEST_USER" "$password" | $sudo chpasswd
    $sudo mv "$secret.new" "$secret"
  elif [ -n "$created" ]; then
    printf '%s:%s\n' "$FTP_TEST_USER" "$($sudo cat "$secret")" | $sudo chpasswd
  fi
  local pam="/etc/pam.d/$FTP_TEST_PAM_SERVICE"
  local rules
  rules="# Used only by the vsftpd that Trevalon's tests start: its one user, by password.
auth     required pam_succeed_if.so user = $FTP_TEST_USER quiet
auth     required pam_unix.so
account  required pam_succeed_if.so user = $FTP_TEST_USER quiet
account  required pam_unix.so
session  required pam_permit.so"
  if [ "$($sudo cat "$pam" 2>/dev/null)" != "$rules" ]; then
    printf '%s\n' "$rules" | $sudo tee "$pam" >/dev/null
  fi
}
