#!/usr/bin/env bash
# `varnex-machine serve` under a real kernel: a machine with three drives is
# served over iSCSI to a QEMU guest (virtio-scsi, scsi-block), where the
# product's host backend lists them with their kernel addresses and runs
# the download protocol through /dev/sgN.
#   D:  a 1 MiB download; the machine's trace must hold the golden sequence;
#       listed while it restarts after the commit: no identity, no crash
#   E:  a fault fails chunk 5 in every pass: three passes, no commit
#   F:  on a second controller brought back after 16 other SCSI hosts, so
#       that its host number is 16 or above
# Usage: serve-test.sh BIN_DIR GUEST_DIR WORK_DIR GOLDEN...
set -euo pipefail

bin=$(cd "$1" && pwd) guest=$(cd "$2" && pwd) work=$3
shift 3
golden=("$@")
here=$(cd "$(dirname "$0")" && pwd)

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
stop() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
machine=$work/machine
"$bin/varnex-machine" new "$machine" \
    --drive "D:disc=yes,flash=DAC80000" \
    --drive "E:disc=yes,flash=DAC80000,product=DVD RW PZK-356E" \
    --drive "F:disc=yes,vendor=MURO,product=DVDR MX-880A,revision=1.11"
# E's fault: every write of chunk 5 fails with a write error.
python3 - "$machine/machine.json" <<'PY'
import json, sys
path = sys.argv[1]
config = json.load(open(path))
drive = next(d for d in config["drives"] if d["letter"] == "E")
drive["faults"] = [{"kind": "sense", "command": "3B 05 01 00 28 00", "sense": "3/0C/00"}]
json.dump(config, open(path, "w"), indent=2)
PY

source "$here/served-machine.sh"
start_serve "$bin" "$machine" "$work" || stop "the target did not start"

cat >"$work/run.sh" <<GUEST
set -x
modprobe sr_mod; modprobe sg; modprobe virtio_scsi
for _ in \$(seq 100); do [ -e /dev/sg2 ] && break; sleep 0.1; done
$bin/varnex-guest-probe list >\$OUT/list.txt
$bin/varnex-guest-probe download 0 1048576 RI02 >\$OUT/download-D.txt
# D restarts after its commit and answers nothing for 6 s: listed without identity.
$bin/varnex-guest-probe list >\$OUT/list-restarting.txt 2>&1 || echo "probe ended with status \$?" >>\$OUT/list-restarting.txt
$bin/varnex-guest-probe download 1 1048576 RI02 >\$OUT/download-E.txt
# F's controller leaves, 16 hosts of scsi_debug take the free numbers, and
# the controller comes back on the next one.
controller=\$(basename \$(readlink -f /sys/class/scsi_host/host1/device/..))
echo \$controller >/sys/bus/virtio/drivers/virtio_scsi/unbind
modprobe scsi_debug add_host=16 num_tgts=0
echo \$controller >/sys/bus/virtio/drivers/virtio_scsi/bind
# Until F is back with its generic node, and a moment for the hotplug to settle.
for _ in \$(seq 100); do [ \$(ls -d /sys/block/sr*/device/scsi_generic/sg* 2>/dev/null | wc -l) -ge 3 ] && break; sleep 0.1; done
sleep 2
$bin/varnex-guest-probe list >\$OUT/list-high.txt 2>&1 || echo "probe ended with status \$?" >>\$OUT/list-high.txt
exit 0
GUEST

bash "$here/run-guest.sh" "$guest" "$work" \
    -device virtio-scsi-pci,id=vs0 -device virtio-scsi-pci,id=vs1 \
    -drive if=none,id=d,format=raw,file="$(lun 0)" -device scsi-block,drive=d,bus=vs0.0,scsi-id=0,lun=0 \
    -drive if=none,id=e,format=raw,file="$(lun 1)" -device scsi-block,drive=e,bus=vs0.0,scsi-id=1,lun=0 \
    -drive if=none,id=f,format=raw,file="$(lun 2)" -device scsi-block,drive=f,bus=vs1.0,scsi-id=2,lun=0 ||
    stop "the guest run failed ($?); guest.log: $(tail -n 20 "$work/guest.log" 2>/dev/null)"

# What the product lists: index, the kernel's H:C:T:L, the route's own
# port:path:target:lun (ports dense from 0 in host order), the identity.
expected_list='0 0:0:0:0 0:0:0:0 "TAVO" "DVD RW PZK-356C" "BY01"
1 0:0:1:0 0:0:1:0 "TAVO" "DVD RW PZK-356E" "BY01"
2 1:0:2:0 1:0:2:0 "MURO" "DVDR MX-880A" "1.11"'
[ "$(cat "$work/list.txt")" = "$expected_list" ] ||
    fail "the drive list differs:"$'\n'"$(cat "$work/list.txt")"$'\n'"expected:"$'\n'"$expected_list"

[ "$(head -n 1 "$work/list-restarting.txt")" = "0 0:0:0:0 0:0:0:0 no identity" ] ||
    fail "D, restarting, is not listed without identity:"$'\n'"$(cat "$work/list-restarting.txt")"
grep -qx 'download ok' "$work/download-D.txt" || fail "D: $(cat "$work/download-D.txt")"
grep -qx 'download failed' "$work/download-E.txt" || fail "E: $(cat "$work/download-E.txt")"

high=$(awk '/"MURO" "DVDR MX-880A"/ { split($2, a, ":"); print a[1] }' "$work/list-high.txt")
[ -n "$high" ] && [ "$high" -ge 16 ] || fail "F is not listed on a host of 16 or above:"$'\n'"$(cat "$work/list-high.txt")"

# SIGTERM: the target stops by itself, and the machine is whole afterwards.
stop_serve || stop "the target did not stop cleanly"

trace=$machine/trace.log
"$bin/varnex-guest-trace-check" "$trace" D 0.5 "${golden[@]}" || fail "D's trace is not the golden sequence"
# E: chunk 5 written in each of the three passes, never a commit.
writes=$(awk '$2 == "E:" && $3 == "3B" && $6 == "00" && $7 == "28" && $8 == "00" && $10 == "08" && $12 == "00"' "$trace" | wc -l)
[ "$writes" -eq 3 ] || fail "E received $writes writes of chunk 5, expected 3"
if awk '$2 == "E:" && $3 == "3B" && ($12 == "80" || $12 == "A0")' "$trace" | grep -q .; then fail "E received a commit"; fi

show=$("$bin/varnex-machine" show "$machine")
echo "$show" | grep -A1 '^drive D:' | grep -q '"RI02"' || fail "D does not report RI02:"$'\n'"$show"
echo "$show" | grep -A1 '^drive E:' | grep -q '"BY01"' || fail "E does not report BY01:"$'\n'"$show"
[ $failed -eq 0 ] || exit 1
echo "PASS"
