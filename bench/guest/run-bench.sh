#!/usr/bin/env bash
# Boots the test guest (tests/guest/) with one drive served by
# `varnex-machine serve` and runs varnex-bench-guest-download in it, which
# prints the product's time for a 1 MiB download next to a minimal SG_IO
# loop's, and their ratio. Not a test: it prints figures.
# Usage: bench/guest/run-bench.sh [BUILD_DIR [ROUNDS]]   (default: build, 7)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
rounds=${2:-7}
bin=$build/bin
guest=$build/guest
cmake --build "$build" --target varnex-bench-guest-download varnex-machine
bash "$source_dir/tests/guest/prepare-guest.sh" "$guest"

work=$build/bench-guest
rm -rf "$work"
mkdir -p "$work"
"$bin/varnex-machine" new "$work/machine" --drive "D:disc=yes"
source "$source_dir/tests/guest/served-machine.sh"
start_serve "$bin" "$work/machine" "$work"

cat >"$work/run.sh" <<GUEST
modprobe sr_mod; modprobe sg; modprobe virtio_scsi
for _ in \$(seq 100); do [ -e /sys/block/sr0/device/scsi_generic ] && break; sleep 0.1; done
$bin/varnex-bench-guest-download $rounds
GUEST
status=0
bash "$source_dir/tests/guest/run-guest.sh" "$guest" "$work" \
    -device virtio-scsi-pci,id=vs0 \
    -drive if=none,id=d,format=raw,file="$(lun 0)" -device scsi-block,drive=d,bus=vs0.0,scsi-id=0,lun=0 ||
    status=$?
stop_serve
cat "$work/guest.log"
exit $status
