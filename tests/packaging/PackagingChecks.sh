# shellcheck shell=bash
# Helpers shared by the installation and package checks (sourced).

# Sorting and tool messages the same whatever the caller's locale.
export LC_ALL=C

Failures=0

fail() {
    echo "FAIL: $*" >&2
    Failures=$((Failures + 1))
}

finish() {
    if [ "$Failures" -ne 0 ]; then
        echo "$Failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# "mode path" for every file of the list; the modules' lines only when the
# build has the modules (second argument 1).
expected_files() {
    local list=$1 modules=$2 mode path tag
    while read -r mode path tag; do
        case $mode in '' | '#'*) continue ;; esac
        if [ "$tag" = module ] && [ "$modules" != 1 ]; then
            continue
        fi
        echo "$mode $path"
    done <"$list" | sort -k2
}

# The absolute program paths the polkit policy lets pkexec start, one a line.
policy_exec_paths() {
    local query='//annotate[@key="org.freedesktop.policykit.exec.path"]' count i
    count=$(xmllint --xpath "count($query)" "$1" 2>/dev/null) || return
    for ((i = 1; i <= count; i++)); do
        xmllint --xpath "string(($query)[$i])" "$1"
    done | sed '/^$/d'
}

# The value of one annotation or default of the action `id`.
policy_value() {
    local file=$1 id=$2 what=$3
    xmllint --xpath "string(//action[@id='$id']/$what)" "$file" 2>/dev/null
}

# Checks the policy against the DTD that polkit ships (package polkitd), or,
# where it is not installed, that it is well-formed XML.
check_policy_document() {
    local policy=$1 dtd=/usr/share/polkit-1/policyconfig-1.dtd output
    if [ -f "$dtd" ]; then
        output=$(xmllint --noout --dtdvalid "$dtd" "$policy" 2>&1) ||
            fail "the policy does not follow polkit's DTD: $output"
    else
        echo "note: $dtd is missing (package polkitd): the policy is checked for well-formedness only"
        output=$(xmllint --noout "$policy" 2>&1) || fail "the policy is not well-formed XML: $output"
    fi
}

# The folder the launcher was written for (its bindir='...' line, as the
# shell reads it).
launcher_bindir() {
    sh -c "$(grep -m1 "^bindir=" "$1")"'; printf %s "$bindir"'
}
