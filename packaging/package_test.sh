#!/usr/bin/env bash
# The Debian packages made from this build tree: their control data and
# contents, lintian (an error fails the test; warnings are printed), the
# AppStream metadata and the menu entry, and an install into a throw-away
# root with dpkg --root, where only the packages they depend on are
# registered (taken from this machine's dpkg database, so the generated
# Depends must name packages and versions that exist). The programs are
# then started from that root. Nothing is installed on this machine.
#   package_test.sh BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
build=$1
version=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
app_id=io.github.plenara.Plenara
arch=$(dpkg --print-architecture)

# A pipe ends in "grep ... >/dev/null", not "grep -q": grep -q stops reading
# at the first match, and the writer's SIGPIPE fails the pipe (pipefail).
fail() { echo "FAIL: $*" >&2; exit 1; }
show_fail() { cat "$1" >&2; shift; fail "$@"; }

# --- Build --------------------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  show_fail "$work/cpack.log" "cpack did not make the packages"
deb=$work/out/plenara_${version}_$arch.deb
dev=$work/out/libvellixdb-dev_${version}_$arch.deb
[ -f "$deb" ] && [ -f "$dev" ] || { ls "$work/out" >&2; fail "no $(basename "$deb") and $(basename "$dev")"; }

# --- Control data ---------------------------------------------------------------
field() { dpkg-deb --field "$1" "$2"; }
for pair in "$deb=plenara" "$dev=libvellixdb-dev"; do
  file=${pair%%=*}
  [ "$(field "$file" Package)" = "${pair#*=}" ] || fail "$file is not package ${pair#*=}"
  [ "$(field "$file" Version)" = "$version" ] || fail "$file has version $(field "$file" Version)"
  [ "$(field "$file" Architecture)" = "$arch" ] || fail "$file is not for $arch"
  field "$file" Maintainer | grep -E '^[^<]+ <[^@>]+@[^>]+>$' >/dev/null ||
    fail "$file has no maintainer address"
done
# Depends comes from the libraries the programs load (dpkg-shlibdeps): the
# libraries of Qt, libical and libedit are there, and the package's own
# library is not asked of another package.
depends=$(field "$deb" Depends)
# The names alone, one a line, without versions and alternatives.
sed -E 's/ *\([^)]*\)//g; s/ *\|[^,]*//g' <<<"$depends" | tr ',' '\n' | tr -d ' ' | sort -u \
  >"$work/depends"
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6multimedia6 libical3 libedit2; do
  grep -qxF "$library" "$work/depends" || fail "Depends names no $library: $depends"
done
! grep -q vellixdb "$work/depends" || fail "Depends names the package's own library: $depends"
[ "$(field "$dev" Depends)" = "plenara (= $version)" ] || fail "libvellixdb-dev depends on \"$(field "$dev" Depends)\""
# Programs built against the library need this version of it; ldconfig runs
# after an install.
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./shlibs ./triggers 2>/dev/null ||
  fail "plenara has no shlibs or triggers control file"
grep -qx "libvellixdb 0 plenara (= $version)" "$work/shlibs" || { cat "$work/shlibs" >&2; fail "shlibs"; }
grep -qx "activate-noawait ldconfig" "$work/triggers" || { cat "$work/triggers" >&2; fail "no ldconfig trigger"; }

# --- Contents ---------------------------------------------------------------------
contents() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
contents "$deb" >"$work/plenara.files"
contents "$dev" >"$work/dev.files"
has() {  # has LIST REGEX...
  local list=$1 regex
  shift
  for regex in "$@"; do
    grep -qE "^$regex\$" "$list" || fail "$(basename "$list" .files) lacks $regex"
  done
}
lacks() {  # lacks LIST REGEX...
  local list=$1 regex
  shift
  for regex in "$@"; do
    ! grep -qE "^$regex\$" "$list" || fail "$(basename "$list" .files) holds $regex"
  done
}
lib='/usr/lib(/[a-z0-9_]+-linux-[a-z0-9_]+)?'
has "$work/plenara.files" /usr/bin/plenara /usr/bin/vdbsql /usr/bin/vdbcheck /usr/bin/vdbstress \
  "$lib/libvellixdb\.so\.0" "$lib/libvellixdb\.so\.0\.[0-9.]+" \
  "/usr/share/applications/$app_id\.desktop" "/usr/share/metainfo/$app_id\.metainfo\.xml" \
  /usr/share/icons/hicolor/scalable/apps/plenara\.svg \
  /usr/share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/plenara\.png \
  /usr/share/man/man1/{plenara,vdbsql,vdbcheck,vdbstress}\.1\.gz \
  /usr/share/doc/plenara/copyright /usr/share/doc/plenara/changelog\.gz
lacks "$work/plenara.files" /usr/include/.* "$lib/libvellixdb\.(so|a)" '.*\.pc'
has "$work/dev.files" /usr/include/vellixdb\.h "$lib/libvellixdb\.so" "$lib/libvellixdb\.a" \
  "$lib/pkgconfig/vellixdb\.pc" /usr/share/doc/libvellixdb-dev/copyright
lacks "$work/dev.files" '/usr/bin/.*' "$lib/libvellixdb\.so\.0.*"

# --- One version everywhere ---------------------------------------------------------
changelog_version=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/changelog's newest entry is $changelog_version, the program is $version"
release=$(grep -oE '<release version="[^"]+"' "$source/packaging/$app_id.metainfo.xml" | sed -n 1p | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the metainfo's newest release is $release, the program is $version"
# The screenshots the metainfo names are kept in the repository, which the
# home page publishes.
grep -oE 'screenshots/[^<]+\.png' "$source/packaging/$app_id.metainfo.xml" | while read -r shot; do
  file "$source/packaging/$shot" | grep 'PNG image' >/dev/null || fail "packaging/$shot is not a PNG image"
done

# --- lintian ---------------------------------------------------------------------------
lintian --fail-on none --display-level '>=warning' --tag-display-limit 0 "$deb" "$dev" \
  >"$work/lintian.log" 2>"$work/lintian.err" || show_fail "$work/lintian.err" "lintian did not run"
if grep -q '^E: ' "$work/lintian.log"; then show_fail "$work/lintian.log" "lintian found errors"; fi
if [ -s "$work/lintian.log" ]; then
  echo "lintian's warnings:"
  cat "$work/lintian.log"
fi

# --- Install into a throw-away root ------------------------------------------------------
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root/var/log"
touch "$admin/status" "$admin/available"
# Register each package plenara depends on as this machine has it (its
# control data only; dpkg checks the dependencies against these).
while read -r package; do
  dpkg-query --status "$package" >>"$admin/status" 2>/dev/null ||
    fail "$package, which plenara depends on, is not installed on this machine"
  echo >>"$admin/status"
  multiarch=$(dpkg-query -W -f='${Multi-Arch}' "$package")
  name=$package
  [ "$multiarch" = same ] && name=$package:$(dpkg-query -W -f='${Architecture}' "$package")
  touch "$admin/info/$name.list"
done <"$work/depends"
dpkg=(dpkg)
[ "$(id -u)" -eq 0 ] || dpkg=(fakeroot dpkg --force-not-root)
# dpkg's log too stays in the root (its default is this machine's).
"${dpkg[@]}" --root="$root" --log="$root/var/log/dpkg.log" --install "$deb" "$dev" \
  >"$work/dpkg.log" 2>&1 ||
  show_fail "$work/dpkg.log" "dpkg could not install the packages into $root"
for package in plenara libvellixdb-dev; do
  [ "$(dpkg-query --admindir="$admin" -W -f='${Status}' "$package")" = "install ok installed" ] ||
    fail "$package is not installed in the throw-away root"
done

# --- Run from the root ----------------------------------------------------------------------
libdir=$(dirname "$(grep -E "^$lib/libvellixdb\.so\.0\$" "$work/plenara.files")")
export LD_LIBRARY_PATH=$root$libdir
run() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$@"; }
[ "$(run "$root/usr/bin/plenara" --version)" = "Plenara $version" ] || fail "plenara --version"
[ "$(run "$root/usr/bin/vdbsql" --version)" = "vdbsql $version" ] || fail "vdbsql --version"
ldd "$root/usr/bin/vdbsql" | grep "libvellixdb.so.0 => $root$libdir/" >/dev/null ||
  { ldd "$root/usr/bin/vdbsql" >&2; fail "vdbsql does not load the installed library"; }
# The installed shell and library make a database, and the check finds it clean.
run "$root/usr/bin/vdbsql" --create "$work/t.vdbd" \
  -c "CREATE TABLE T (Name VARCHAR(20)); INSERT INTO T (Name) VALUES ('installed');" >/dev/null ||
  fail "the installed vdbsql could not make a database"
run "$root/usr/bin/vdbsql" "$work/t.vdbd" --csv -c "SELECT Name FROM T;" | tr -d '\r' |
  grep -x installed >/dev/null ||
  fail "the installed vdbsql could not read its database"
run "$root/usr/bin/vdbcheck" "$work/t.vdbd" >/dev/null || fail "the installed vdbcheck finds damage"

# A C program builds against the installed development files, found through
# pkg-config, and runs on the installed library. (A sanitized library
# brings its runtime along, after the program's own libraries.)
cat >"$work/demo.c" <<'C'
#include <stdio.h>
#include <vellixdb.h>
int main(void) { return EngGetVersion() == VELLIXDB_VERSION ? 0 : 1; }
C
flags=$(PKG_CONFIG_PATH=$root$libdir/pkgconfig pkg-config --cflags --libs vellixdb) ||
  fail "pkg-config does not find the installed vellixdb.pc"
cc -o "$work/demo" "$work/demo.c" $flags 2>"$work/cc.log" ||
  show_fail "$work/cc.log" "a C program does not build against the installed vellixdb.h and library"
ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 "$work/demo" ||
  fail "the C program on the installed library did not answer the header's version"

# man finds the pages where the package put them.
for page in plenara vdbsql vdbcheck vdbstress; do
  MANPATH=$root/usr/share/man MANWIDTH=80 man -P cat "$page" 2>/dev/null | grep "^NAME" >/dev/null ||
    fail "man $page shows no page from the package"
done

# The menu entry is valid, starts the installed program and finds its icon
# at every size; the AppStream metadata is valid with it.
desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_name" ] || fail "the menu entry starts $exec_name, which is not in /usr/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 48x48 64x64 128x128 256x256; do
  png=$root/usr/share/icons/hicolor/$size/apps/$icon.png
  file "$png" | grep "PNG image data, ${size/x/ x }" >/dev/null || fail "no $size icon $icon.png"
done
appstreamcli validate-tree --no-net "$root" >"$work/appstream.log" 2>&1 ||
  show_fail "$work/appstream.log" "appstreamcli validate-tree"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  show_fail "$work/appstream.log" "appstreamcli validate"

echo "1 passed, 0 failed"
