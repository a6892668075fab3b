# Sourced by the scripts: installs the Debian packages a command needs when
# they are missing, or says which apt-get line to run when we are not root.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

BUILD_PACKAGES=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
                qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev
                qt6-qpa-plugins libical-dev libedit-dev fonts-dejavu-core fonts-wqy-microhei
                scdoc librsvg2-bin)
# The Debian packages (scripts/package) and their test: dpkg's tools,
# lintian, AppStream's and the menu entry's validators, man.
PACKAGE_PACKAGES=(dpkg-dev fakeroot lintian appstream desktop-file-utils man-db file)
# The program's tests: the end-to-end run under Xvfb, reading PDF reports,
# a session bus of their own for the desktop notification, and SQLite for the
# differential test of SQL execution; screenshots of the real windows
# (xwd, netpbm); the package test.
TEST_PACKAGES=(xvfb xauth xdotool x11-utils poppler-utils dbus-daemon libsqlite3-dev
               x11-apps netpbm "${PACKAGE_PACKAGES[@]}")
# The benchmark against SQLite (scripts/bench).
BENCH_PACKAGES=(libsqlite3-dev)
# The libFuzzer build: clang with its sanitizer and fuzzer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
