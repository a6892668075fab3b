#!/usr/bin/env bash
# Each program's --help and its manual page name the same options, both
# ways, and --version answers the version being built. When an option is
# added to a program, its page in man/ (scdoc) gets it too.
#   manpages_test.sh VERSION MAN_SOURCE_DIR NAME=BINARY...
set -uo pipefail
version=$1
man_dir=$2
shift 2
passed=0
failed=0

# The options a text names: -x or --word standing after a blank, "[", "," or
# "|" (not the hyphen inside a word such as "to-do").
options_in() { grep -oE '(^|[][[:space:],|])--?[A-Za-z][-A-Za-z]*' | sed -E 's/^[][[:space:],|]+//' | sort -u; }
# The options the page's OPTIONS section describes: its terms are the lines
# that start with "*-".
page_options() {
  sed -n '/^# OPTIONS/,/^# /p' "$1" | grep '^\*-' | grep -oE '\*--?[A-Za-z][-A-Za-z]*\*' | tr -d '*' | sort -u
}

for pair in "$@"; do
  name=${pair%%=*}
  binary=${pair#*=}
  page=$man_dir/$name.1.scd
  problems=()
  if ! help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$binary" --help 2>&1); then
    problems+=("--help did not exit with status 0")
  fi
  missing=$(comm -23 <(options_in <<<"$help") <(page_options "$page"))
  extra=$(comm -13 <(options_in <<<"$help") <(page_options "$page"))
  [ -z "$missing" ] || problems+=("options in --help but not in $page: $(echo $missing)")
  [ -z "$extra" ] || problems+=("options in $page but not in --help: $(echo $extra)")
  if ! answer=$("$binary" --version 2>&1); then
    problems+=("--version did not exit with status 0")
  fi
  grep -qE "^[A-Za-z]+ ${version//./\\.}\$" <<<"$answer" || problems+=("--version said \"$answer\", not the version $version")
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    for problem in "${problems[@]}"; do echo "FAIL $name: $problem" >&2; done
  fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
