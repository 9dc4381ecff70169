#!/usr/bin/env bash
# Packs this build as a Debian package and checks it: named ondrel_<version>_<arch>.deb, holding
# exactly what the install does, with a valid desktop entry and metainfo, and no lintian error.
# Usage: package_test.sh <build folder> <source folder> <version>
set -euo pipefail
build=$1 source=$2 version=$3

missing() {
  echo "package_test: $1" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null 2>&1 || missing "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
expected="ondrel_${version}_$(dpkg --print-architecture).deb"
[ -f "$work/$expected" ] || { echo "package_test: no $expected; made: $(ls "$work")" >&2; exit 1; }
dpkg-deb --field "$work/$expected" Version | grep -qxF "$version" ||
  { echo "package_test: the package's version is not $version" >&2; exit 1; }
"$source/scripts/check_package" "$build" "$work/$expected"
