#!/usr/bin/env bash
# The product as a user runs it, on a real kernel: an automatic packaged
# copy of `varnex` (offscreen, as root in the guest) updates the drives that
# `varnex-machine serve` exposes over iSCSI, through sr/sg and SG_IO.
#   D:, E:  the model the copy is made for, at BY01: both flashed to RI02
#   F:      another model: left alone
# Every drive holds a disc, since QEMU opens an iSCSI CD-ROM only when READ
# CAPACITY answers. After the guest ends, `varnex-machine show` must report
# the new revisions and the trace one commit for each flashed drive.
# Usage: served-update-test.sh BIN_DIR GUEST_DIR WORK_DIR
set -euo pipefail

bin=$(cd "$1" && pwd) guest=$(cd "$2" && pwd) work=$3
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
work=$(cd "$work" && pwd)
machine=$work/machine
"$bin/varnex-machine" new "$machine" \
    --drive "D:disc=yes" \
    --drive "E:disc=yes" \
    --drive "F:disc=yes,vendor=MURO,product=DVDR MX-880A,revision=1.11"

# The automatic copy: update every eligible drive, ask nothing, close when
# done. With the list style the disc check does not apply, so a disc in the
# tray does not stop the run.
"$bin/varnex-mkfirmware" --vendor TAVO --product "DVD RW PZK-356C" --revision RI02 \
    --size 1048576 --output "$work/RI02.bin"
cat >"$work/auto.json" <<'JSON'
{
  "title": "Flash Program for TAVO DVD RW PZK-356C",
  "model": "TAVO DVD RW PZK-356C",
  "handshake": false,
  "switches": {
    "HIDDEN_DRIVES": 0, "LANGUAGE": 0, "N2OMESSAGE": 1, "CHKDISC": 0, "BOOTCODE": 0, "REBOOT": 0,
    "AUTOMODE": 1, "CLOSEAP": 1, "WARNING": 0, "NBWARNING": 0, "USE_ZRZFLASH": 0, "VISUAL_STYLE": 3
  },
  "images": [
    { "firmware": "RI02.bin", "new_fw": "RI02",
      "accept": [ { "vendor": "TAVO", "product": "DVD RW PZK-356C", "from": "BY00", "to": "BYZZ" } ] }
  ]
}
JSON
"$bin/varnex-pack" --profile "$work/auto.json" --input "$bin/varnex" --output "$work/varnex-auto" ||
    stop "varnex-pack failed"

source "$here/served-machine.sh"
start_serve "$bin" "$machine" "$work" || stop "the target did not start"

cat >"$work/run.sh" <<GUEST
modprobe sr_mod; modprobe sg; modprobe virtio_scsi
for _ in \$(seq 100); do [ \$(ls -d /sys/block/sr*/device/scsi_generic/sg* 2>/dev/null | wc -l) -ge 3 ] && break; sleep 0.1; done
mkdir -m 700 /tmp/runtime
status=0
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime $work/varnex-auto >\$OUT/varnex.log 2>&1 || status=\$?
echo \$status >\$OUT/varnex.status
exit 0
GUEST

bash "$here/run-guest.sh" "$guest" "$work" \
    -device virtio-scsi-pci,id=vs0 \
    -drive if=none,id=d,format=raw,file="$(lun 0)" -device scsi-block,drive=d,bus=vs0.0,scsi-id=0,lun=0 \
    -drive if=none,id=e,format=raw,file="$(lun 1)" -device scsi-block,drive=e,bus=vs0.0,scsi-id=1,lun=0 \
    -drive if=none,id=f,format=raw,file="$(lun 2)" -device scsi-block,drive=f,bus=vs0.0,scsi-id=2,lun=0 ||
    stop "the guest run failed ($?); guest.log: $(tail -n 20 "$work/guest.log" 2>/dev/null)"
stop_serve || stop "the target did not stop cleanly"

[ "$(cat "$work/varnex.status")" = 0 ] ||
    fail "the packaged copy ended with status $(cat "$work/varnex.status"):"$'\n'"$(tail -n 20 "$work/varnex.log")"

show=$("$bin/varnex-machine" show "$machine")
for expected in 'D: "TAVO    " "DVD RW PZK-356C " "RI02"' 'E: "TAVO    " "DVD RW PZK-356C " "RI02"' \
    'F: "MURO    " "DVDR MX-880A    " "1.11"'; do
    letter=${expected%% *}
    identity=$(echo "$show" | grep -A1 "^drive $letter" | awk '$1 == "identity" { sub(/^ *identity /, ""); print }')
    [ "$letter $identity" = "$expected" ] || fail "drive $letter reports $identity, expected ${expected#* }"
done
# One commit (WRITE BUFFER, no data, control 80h) for each flashed drive, none for F.
trace=$machine/trace.log
for letter in D E F; do
    commits=$(awk -v d="$letter:" '$2 == d && $3 == "3B" && $12 == "80"' "$trace" | wc -l)
    want=1
    [ $letter = F ] && want=0
    [ "$commits" -eq $want ] || fail "$letter received $commits commits, expected $want"
done
[ $failed -eq 0 ] || exit 1
echo "PASS"
