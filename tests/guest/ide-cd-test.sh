#!/usr/bin/env bash
# QEMU's own ide-cd drives (one on the PIIX IDE channel, one on an AHCI
# port) under the guest kernel: the product's pass-through route lists them
# with their identity and kernel address, and an update of one fails
# cleanly: QEMU's drive refuses WRITE BUFFER, so every pass ends at chunk 0
# and the last command sent is that chunk's write, never a commit.
# Usage: ide-cd-test.sh BIN_DIR GUEST_DIR WORK_DIR
set -euo pipefail
bin=$(cd "$1" && pwd) guest=$(cd "$2" && pwd) work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
cat >"$work/run.sh" <<GUEST
modprobe sr_mod; modprobe sg; modprobe ata_piix; modprobe ahci
for _ in \$(seq 100); do [ \$(ls -d /sys/block/sr*/device/scsi_generic/sg* 2>/dev/null | wc -l) -ge 2 ] && break; sleep 0.1; done
$bin/varnex-guest-probe list >\$OUT/list.txt
$bin/varnex-guest-probe download 0 1048576 RI02 >\$OUT/download.txt
GUEST
bash "$here/run-guest.sh" "$guest" "$work" \
    -drive if=none,id=cd0,media=cdrom -device ide-cd,drive=cd0,bus=ide.1,unit=0 \
    -device ahci,id=ahci -drive if=none,id=cd1,media=cdrom -device ide-cd,drive=cd1,bus=ahci.0 ||
    { echo "FAIL: the guest run failed: $(tail -n 20 "$work/guest.log" 2>/dev/null)" >&2; exit 1; }
# ata_piix's two channels are hosts 0 and 1 (the drive on the second),
# AHCI's six ports hosts 2 to 7 (the drive on the first); the route's ports
# are the ranks of the hosts that hold drives: 0 and 1.
expected='0 1:0:0:0 0:0:0:0 "QEMU" "QEMU DVD-ROM" "2.5+"
1 2:0:0:0 1:0:0:0 "QEMU" "QEMU DVD-ROM" "2.5+"'
status=0
[ "$(cat "$work/list.txt")" = "$expected" ] ||
    { echo "FAIL: list:"$'\n'"$(cat "$work/list.txt")"$'\n'"expected:"$'\n'"$expected" >&2; status=1; }
[ "$(cat "$work/download.txt")" = "download failed
last 3B 05 01 00 00 00 00 08 00 00 00 00" ] || { echo "FAIL: download: $(cat "$work/download.txt")" >&2; status=1; }
[ $status -eq 0 ] && echo PASS
exit $status
