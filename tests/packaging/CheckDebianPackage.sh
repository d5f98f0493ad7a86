#!/usr/bin/env bash
# The Debian package that `cpack -G DEB` makes from this build's programs:
# exactly the listed files under /usr, owned by root with their modes; a
# control file whose Depends (from dpkg-shlibdeps) names the Qt libraries; a
# policy and a launcher written for /usr/bin; stripped programs whose patch
# area survived the stripping.
#
# usage: CheckDebianPackage.sh CPACK BUILD_DIR FILE_LIST MODULES(0|1) VERSION
set -uo pipefail

cpack=$1
build=$2
list=$3
modules=$4
version=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packaging/PackagingChecks.sh
source "$here/PackagingChecks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
    finish
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    fail "cpack made ${#debs[@]} .deb files, not 1"
    finish
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "varnex_${version}_${arch}.deb" ] || fail "the package is named $(basename "$deb")"

# --- Contents: the listed files under usr/, root's, with their modes;
# folders root's and 0755.
declare -A modes=([0755]=-rwxr-xr-x [0644]=-rw-r--r--)
expected_files "$list" "$modules" | while read -r mode path; do
    echo "${modes[$mode]:-$mode} root/root usr/$path"
done >"$work/expected"
dpkg-deb -c "$deb" >"$work/contents" || fail "dpkg-deb -c cannot read the package"
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $2, $6 }' "$work/contents" | sort -k3 >"$work/packaged"
if ! diff -u "$work/expected" "$work/packaged" >"$work/files.diff"; then
    fail "the package's files differ from the list (- listed, + packaged):"
    cat "$work/files.diff" >&2
fi
awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print $6, $1, $2 }' "$work/contents" \
    >"$work/folders"
[ ! -s "$work/folders" ] || fail "folders not root's with mode 0755: $(tr '\n' ' ' <"$work/folders")"

# --- Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = varnex ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
depends=$(field Depends)
[ -n "$depends" ] || fail "the package has no Depends line"
for library in libqt6core6 libqt6gui6 libqt6widgets6 libc6 libstdc++6; do
    # A package name in the list: at its start or after ", ", followed by a
    # version, a comma or the end.
    grep -qE "(^|, )${library//+/\\+}( \\(|,|$)" <<<"$depends" ||
        fail "Depends does not name $library: $depends"
done

# --- What the package installs, unpacked.
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x cannot unpack the package"
policy=$root/usr/share/polkit-1/actions/org.varnex.varnex.policy
if [ -f "$policy" ]; then
    check_policy_document "$policy"
    mapfile -t paths < <(policy_exec_paths "$policy")
    [ "${paths[*]}" = "/usr/bin/varnex /usr/bin/varnex-pkexec" ] ||
        fail "the packaged policy lets pkexec start '${paths[*]}', not /usr/bin/varnex and /usr/bin/varnex-pkexec"
fi
if [ -f "$root/usr/bin/varnex-pkexec" ]; then
    [ "$(launcher_bindir "$root/usr/bin/varnex-pkexec")" = /usr/bin ] ||
        fail "the packaged launcher was written for '$(launcher_bindir "$root/usr/bin/varnex-pkexec")'"
fi

# The programs carry no debugging information...
for program in varnex varnex-machine varnex-mkfirmware varnex-pack; do
    file=$root/usr/bin/$program
    [ -f "$file" ] || continue # reported with the file list
    if readelf -S --wide "$file" | grep -q '\.debug_info'; then
        fail "/usr/bin/$program is not stripped"
    fi
done
# ...and the stripped generic program still holds its whole patch area: its
# dump, by the packaged varnex-pack, is the built program's, image and all.
if [ -x "$root/usr/bin/varnex-pack" ] && [ -f "$root/usr/bin/varnex" ]; then
    "$root/usr/bin/varnex-pack" --dump "$root/usr/bin/varnex" >"$work/packaged-dump" 2>&1 ||
        fail "the packaged varnex holds no readable patch area: $(cat "$work/packaged-dump")"
    "$build/bin/varnex-pack" --dump "$build/bin/varnex" >"$work/built-dump" 2>&1
    grep -qE '"sha256": "[0-9a-f]{64}"' "$work/packaged-dump" ||
        fail "the packaged varnex's image does not restore: $(cat "$work/packaged-dump")"
    diff -u "$work/built-dump" "$work/packaged-dump" >&2 ||
        fail "the packaged varnex's patch area differs from the built one's"
fi

finish
