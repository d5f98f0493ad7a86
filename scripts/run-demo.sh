#!/usr/bin/env bash
# Sets up the machine, builds Varnex and runs the main job: the utility
# updating a drive. A fresh simulated machine holds the drive the generic
# build is made for (D:, TAVO DVD RW PZK-356C at revision BY01) and a drive of
# another model (E:). An automatic copy of the generic `varnex` (made with
# varnex-pack: update every eligible drive, ask nothing, close when done)
# flashes D: to RI02 and leaves E: alone. With a display, the generic
# `varnex` itself can be run on the same machine afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${VARNEX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target varnex varnex-pack varnex-mkfirmware varnex-machine

bin=$build/bin
demo=$build/demo
machine=$demo/machine
rm -rf "$machine"
mkdir -p "$demo"

"$bin"/varnex-machine new "$machine" --drive "E:vendor=MURO,product=DVDR MX-880A,revision=1.11"
echo "== before the update:"
"$bin"/varnex-machine show "$machine" | grep -E '^drive|identity'

# The image the generic build carries (a sample image of revision RI02), in
# an automatic copy of the generic executable.
"$bin"/varnex-mkfirmware --vendor TAVO --product "DVD RW PZK-356C" --revision RI02 \
    --size 1048576 --output "$demo/RI02.bin"
cat >"$demo/auto.json" <<'JSON'
{
  "title": "Flash Program for TAVO DVD RW PZK-356C",
  "model": "TAVO DVD RW PZK-356C",
  "handshake": false,
  "switches": {
    "HIDDEN_DRIVES": 0, "LANGUAGE": 0, "N2OMESSAGE": 1, "CHKDISC": 1, "BOOTCODE": 0, "REBOOT": 0,
    "AUTOMODE": 1, "CLOSEAP": 1, "WARNING": 0, "NBWARNING": 0, "USE_ZRZFLASH": 0, "VISUAL_STYLE": 3
  },
  "images": [
    { "firmware": "RI02.bin", "new_fw": "RI02",
      "accept": [ { "vendor": "TAVO", "product": "DVD RW PZK-356C", "from": "BY00", "to": "BYZZ" } ] }
  ]
}
JSON
"$bin"/varnex-pack --profile "$demo/auto.json" --input "$bin"/varnex --output "$demo/varnex-auto"

echo "== running $demo/varnex-auto on $machine (offscreen, no questions)"
start=$(date +%s%N)
VARNEX_MACHINE=$machine QT_QPA_PLATFORM=offscreen "$demo/varnex-auto"
echo "== done in $((($(date +%s%N) - start) / 1000000)) ms of real time"

echo "== after the update:"
"$bin"/varnex-machine show "$machine" | grep -E '^drive|identity|flash '
trace=$machine/trace.log
echo "== what the trace shows ($trace: virtual time, drive, command block, result):"
echo "   2,048-byte image chunks written (WRITE BUFFER) per drive:"
awk '$3 == "3B" && $9 == "00" && $10 == "08" && $11 == "00" && $12 == "00" { n[$2]++ }
     END { for (d in n) print "     " d " " n[d] }' "$trace"
echo "   the commit (WRITE BUFFER with control 80h) that programmed the flash:"
awk '$3 == "3B" && ($12 == "80" || $12 == "A0")' "$trace" | sed 's/^/     /'
echo "   the first INQUIRY after it, answered by the new firmware:"
awk '$3 == "3B" && ($12 == "80" || $12 == "A0") { c = 1; next } c && $3 == "12" { print; exit }' "$trace" | sed 's/^/     /'

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "== the generic varnex on the same machine (the drive is at RI02 now; close it with Close):"
    VARNEX_MACHINE=$machine "$bin"/varnex
fi
