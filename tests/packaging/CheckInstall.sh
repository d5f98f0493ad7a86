#!/usr/bin/env bash
# `cmake --install` of this build into a fresh prefix, checked as a user and a
# distribution would see it: exactly the listed files with their modes; a
# desktop entry, a polkit policy and manual pages that their own linters
# accept; a policy and a launcher that name the programs where they were
# installed; a launcher that hands pkexec exactly those paths; and installed
# tools that make, pack and run a copy that updates a simulated drive.
#
# usage: CheckInstall.sh CMAKE BUILD_DIR FILE_LIST MODULES(0|1)
set -uo pipefail

cmake=$1
build=$2
list=$3
modules=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packaging/PackagingChecks.sh
source "$here/PackagingChecks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Parts of the check run as an unprivileged user, who must reach the prefix.
chmod 755 "$work"
prefix=$work/prefix

if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install failed"
    finish
fi

# --- The files, exactly, with their modes; folders writable by their owner
# only.
expected_files "$list" "$modules" >"$work/expected"
(cd "$prefix" && find . ! -type d -printf '%m %P\n' | awk '{ printf "%04d %s\n", $1, $2 }' | sort -k2) \
    >"$work/installed"
if ! diff -u "$work/expected" "$work/installed" >"$work/files.diff"; then
    fail "the installed files differ from the list (- listed, + installed):"
    cat "$work/files.diff" >&2
fi
find "$prefix" -mindepth 1 -type d ! -perm 0755 -printf '%m %P\n' >"$work/folders"
if [ -s "$work/folders" ]; then
    fail "folders not of mode 0755: $(tr '\n' ' ' <"$work/folders")"
fi

# --- Desktop entry: no error, warning or hint from desktop-file-validate; it
# starts an installed program and names the installed icon.
desktop=$prefix/share/applications/varnex.desktop
if ! output=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$output" ]; then
    fail "desktop-file-validate: $output"
fi
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$prefix/bin/$exec_program" ] || fail "the desktop entry starts '$exec_program', which is not installed in bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "the desktop entry's icon '$icon' is not installed"
output=$(xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/varnex.svg" 2>&1) ||
    fail "the icon is not well-formed SVG: $output"

# --- Polkit policy: valid, and pkexec's two programs where they were
# installed, with the session's display kept for both.
policy=$prefix/share/polkit-1/actions/org.varnex.varnex.policy
check_policy_document "$policy"
run=org.varnex.varnex.run
copy=org.varnex.varnex.run-copy
declare -A wanted=(
    ["$run:annotate[@key='org.freedesktop.policykit.exec.path']"]=$prefix/bin/varnex
    ["$run:annotate[@key='org.freedesktop.policykit.exec.allow_gui']"]=true
    ["$run:defaults/allow_active"]=auth_admin_keep
    ["$run:defaults/allow_inactive"]=auth_admin
    ["$run:defaults/allow_any"]=auth_admin
    ["$copy:annotate[@key='org.freedesktop.policykit.exec.path']"]=$prefix/bin/varnex-pkexec
    ["$copy:annotate[@key='org.freedesktop.policykit.exec.allow_gui']"]=true
    ["$copy:defaults/allow_active"]=auth_admin
    ["$copy:defaults/allow_inactive"]=auth_admin
    ["$copy:defaults/allow_any"]=auth_admin
)
for key in "${!wanted[@]}"; do
    got=$(policy_value "$policy" "${key%%:*}" "${key#*:}")
    [ "$got" = "${wanted[$key]}" ] || fail "policy ${key%%:*} ${key#*:} is '$got', not '${wanted[$key]}'"
done
launcher=$prefix/bin/varnex-pkexec
[ "$(launcher_bindir "$launcher")" = "$prefix/bin" ] ||
    fail "the launcher was written for '$(launcher_bindir "$launcher")', not '$prefix/bin'"

# --- Manual pages: no warning from groff (all warnings on) nor from man, and
# each page names its own program.
for program in varnex varnex-machine varnex-mkfirmware varnex-pack varnex-pkexec; do
    page=$prefix/share/man/man1/$program.1.gz
    [ -f "$page" ] || continue # reported with the file list
    output=$(zcat "$page" | groff -man -ww -z 2>&1)
    [ -z "$output" ] || fail "groff warns about $program(1): $output"
    output=$(man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$output" ] || fail "man warns about $program(1): $output"
    name_line=$(zcat "$page" | sed -n '/^\.SH NAME/{n;p;q}')
    case $name_line in
    "${program//-/\\-} \\- "*) ;;
    *) fail "$program(1) names '$name_line' in its NAME section" ;;
    esac
done

# --- The launcher as a user: it hands pkexec the installed program, or itself
# with the copy's resolved path, always one of the policy's paths. A stand-in
# pkexec first in PATH writes down what it was given.
mkdir -p "$work/fake" "$work/calls" "$work/copies"
chmod 777 "$work/calls"
cat >"$work/fake/pkexec" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/calls/pkexec"
EOF
chmod 755 "$work/fake/pkexec" "$work/fake" "$work/copies"
printf '#!/bin/sh\n' >"$work/copies/varnex-model"
chmod 755 "$work/copies/varnex-model"
ln -s varnex-model "$work/copies/link-to-model"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
user_path=$work/fake:$prefix/bin:/usr/bin:/bin
mapfile -t policy_paths < <(policy_exec_paths "$policy")

# arguments | folder it runs in | the words pkexec must receive, or "refused"
cases=(
    "|/|$prefix/bin/varnex"
    "varnex /QKCHECK 1 RI02|/|$prefix/bin/varnex /QKCHECK 1 RI02"
    "$prefix/bin/varnex|/|$prefix/bin/varnex"
    "./varnex-model -x|$work/copies|$prefix/bin/varnex-pkexec $work/copies/varnex-model -x"
    "link-to-model|$work/copies|refused"
    "./link-to-model|$work/copies|$prefix/bin/varnex-pkexec $work/copies/varnex-model"
    "./no-such-copy|$work/copies|refused"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r arguments folder expected <<<"$entry"
    rm -f "$work/calls/pkexec"
    read -ra words <<<"$arguments"
    (cd "$folder" && env -i PATH="$user_path" "${as_user[@]}" "$launcher" "${words[@]}") \
        >/dev/null 2>"$work/launcher.err"
    status=$?
    if [ "$expected" = refused ]; then
        [ "$status" -eq 2 ] || fail "'varnex-pkexec $arguments' ended with $status, not 2"
        [ "$(wc -l <"$work/launcher.err")" -eq 1 ] ||
            fail "'varnex-pkexec $arguments' refused with other than one line: $(cat "$work/launcher.err")"
        [ ! -e "$work/calls/pkexec" ] || fail "'varnex-pkexec $arguments' called pkexec"
        continue
    fi
    got=$(tr '\n' ' ' <"$work/calls/pkexec" 2>/dev/null)
    if [ "$status" -ne 0 ] || [ "${got% }" != "$expected" ]; then
        fail "'varnex-pkexec $arguments' gave pkexec '${got% }' (status $status), not '$expected'"
    fi
    started=$(head -n1 "$work/calls/pkexec")
    printf '%s\n' "${policy_paths[@]}" | grep -qxF -- "$started" ||
        fail "pkexec was asked for $started, which no action of the policy names"
done

# --- The installed tools alone: a sample image, a copy of the installed
# program that updates by itself, a simulated machine; the launcher, run as
# root, starts the copy, which updates drive D.
bin=$prefix/bin
cd "$work/copies" || exit 1
"$bin/varnex-mkfirmware" --vendor TAVO --product "DVD RW PZK-356C" --revision RI02 --output RI02.bin ||
    fail "the installed varnex-mkfirmware failed"
cat >auto.json <<'EOF'
{
  "title": "Flash Program for TAVO DVD RW PZK-356C",
  "model": "TAVO DVD RW PZK-356C",
  "switches": { "HIDDEN_DRIVES": 0, "LANGUAGE": 0, "N2OMESSAGE": 1, "CHKDISC": 1, "BOOTCODE": 0,
                "REBOOT": 0, "AUTOMODE": 1, "CLOSEAP": 1, "WARNING": 0, "NBWARNING": 0,
                "USE_ZRZFLASH": 0, "VISUAL_STYLE": 3 },
  "images": [ { "firmware": "RI02.bin", "new_fw": "RI02",
                "accept": [ { "vendor": "TAVO", "product": "DVD RW PZK-356C", "from": "BY00", "to": "BYZZ" } ] } ]
}
EOF
"$bin/varnex-pack" --profile auto.json --input "$bin/varnex" --output varnex-auto ||
    fail "the installed varnex-pack failed to pack the installed varnex"
"$bin/varnex-machine" new machine || fail "the installed varnex-machine failed"
shown_drive() {
    "$bin/varnex-machine" show machine | grep -A1 '^drive D:' | sed -n 's/^ *identity //p'
}
[ "$(shown_drive)" = '"TAVO    " "DVD RW PZK-356C " "BY01"' ] || fail "a new machine's drive D is $(shown_drive)"

if [ "$(id -u)" -ne 0 ]; then
    echo "note: not root: the launcher's root side is not checked"
else
    # Not a copy of Varnex: refused, and nothing run.
    "$launcher" /bin/sh -c "touch '$work/ran'" 2>"$work/launcher.err"
    status=$?
    [ "$status" -eq 2 ] || fail "the launcher as root ended with $status for /bin/sh, not 2"
    [ "$(wc -l <"$work/launcher.err")" -eq 1 ] ||
        fail "the launcher as root refused /bin/sh with other than one line: $(cat "$work/launcher.err")"
    [ ! -e "$work/ran" ] || fail "the launcher as root ran /bin/sh"
    # The copy, named by a relative path: started, and it updates the drive.
    VARNEX_MACHINE=$work/copies/machine QT_QPA_PLATFORM=offscreen timeout 120 "$launcher" ./varnex-auto
    status=$?
    [ "$status" -eq 0 ] || fail "the packaged copy started by the launcher ended with $status"
    [ "$(shown_drive)" = '"TAVO    " "DVD RW PZK-356C " "RI02"' ] ||
        fail "after the copy ran, drive D is $(shown_drive), not RI02"
fi

finish
