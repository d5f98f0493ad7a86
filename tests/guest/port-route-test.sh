#!/usr/bin/env bash
# The direct-port route on a real machine's ports: QEMU's ide-cd on the
# secondary channel of its PIIX controller, with the kernel's ATA drivers
# not loaded, so the host backend's channel hand-over finds no driver to
# unbind. Over the ports the route finds the drive (ATAPI signature,
# IDENTIFY PACKET DEVICE, PACKET INQUIRY) at position 2 with its identity;
# a flash of it fails with code 13, since no flash chip answers behind an
# emulated drive, and leaves the drive working: it answers PACKET INQUIRY
# over the ports afterwards, and once ata_piix is loaded the pass-through
# route lists it through sr/sg.
# Usage: port-route-test.sh BIN_DIR GUEST_DIR WORK_DIR
set -euo pipefail
bin=$(cd "$1" && pwd) guest=$(cd "$2" && pwd) work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
cat >"$work/run.sh" <<GUEST
$bin/varnex-guest-port-probe list >\$OUT/list.txt 2>\$OUT/list.err
$bin/varnex-guest-port-probe flash 2 262144 >\$OUT/flash.txt 2>\$OUT/flash.err
modprobe sr_mod; modprobe sg; modprobe ata_piix
for _ in \$(seq 100); do [ -e /sys/block/sr0/device/scsi_generic ] && break; sleep 0.1; done
$bin/varnex-guest-probe list >\$OUT/after.txt 2>&1
GUEST
bash "$here/run-guest.sh" "$guest" "$work" \
    -drive if=none,id=cd0,media=cdrom -device ide-cd,drive=cd0,bus=ide.1,unit=0 ||
    { echo "FAIL: the guest run failed: $(tail -n 20 "$work/guest.log" 2>/dev/null)" >&2; exit 1; }

status=0
# The lines the probes print; the driver's installation says what it does
# on the same output.
check() {
    local file=$1 expected=$2
    [ "$(grep -E '^([0-7] |flash result|after:)' "$work/$file")" = "$expected" ] ||
        { echo "FAIL: $file:"$'\n'"$(cat "$work/$file")"$'\n'"expected:"$'\n'"$expected" >&2; status=1; }
}
# Position 2: secondary channel (170h), master.
check list.txt '2 "QEMU" "QEMU DVD-ROM" "2.5+"'
check flash.txt 'flash result 13
after: 2 "QEMU" "QEMU DVD-ROM" "2.5+"'
# ata_piix's channels are hosts 0 and 1, the drive on the second; the only
# host with a drive is port 0.
check after.txt '0 1:0:0:0 0:0:0:0 "QEMU" "QEMU DVD-ROM" "2.5+"'
[ $status -eq 0 ] && echo PASS
exit $status
