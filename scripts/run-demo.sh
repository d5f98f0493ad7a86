#!/usr/bin/env bash
# Sets up the machine, builds Varnex and runs the main job: packaging a demo
# utility. It makes a sample firmware image (revision RI03 for the TAVO
# DVD RW PZK-356C), writes a profile, packs a copy of an executable that links
# the patch area and prints what the packaged copy holds and what it reads.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${VARNEX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target varnex-pack varnex-mkfirmware varnex-patch-probe

bin=$build/bin
demo=$build/demo
mkdir -p "$demo"
"$bin"/varnex-mkfirmware --vendor TAVO --product "DVD RW PZK-356C" --revision RI03 \
    --size 1048576 --output "$demo/RI03.bin"

cat >"$demo/profile.json" <<'JSON'
{
  "title": "Flash Program for TAVO DVD RW PZK-356C (RI03)",
  "model": "TAVO DVD RW PZK-356C",
  "date": "2024/05/02",
  "handshake": false,
  "switches": {
    "HIDDEN_DRIVES": 0, "LANGUAGE": 0, "N2OMESSAGE": 1, "CHKDISC": 1, "BOOTCODE": 0, "REBOOT": 0,
    "AUTOMODE": 1, "CLOSEAP": 1, "WARNING": 0, "NBWARNING": 0, "USE_ZRZFLASH": 0, "VISUAL_STYLE": 3
  },
  "images": [
    {
      "firmware": "RI03.bin",
      "new_fw": "RI03",
      "accept": [
        { "vendor": "TAVO", "product": "DVD RW PZK-356C", "from": "BY00", "to": "RI02" },
        { "vendor": "TAVO", "product": "DVD RW PZK-356C", "from": "0Y07", "to": "0Y07" }
      ]
    }
  ]
}
JSON

"$bin"/varnex-pack --profile "$demo/profile.json" --input "$bin"/varnex-patch-probe \
    --output "$demo/varnex-demo"

echo "== what $demo/varnex-demo holds (varnex-pack --dump):"
"$bin"/varnex-pack --dump "$demo/varnex-demo"
echo "== what $demo/varnex-demo reads at run time:"
"$demo/varnex-demo"
echo "== the restored image must match: sha256 of $demo/RI03.bin"
sha256sum "$demo/RI03.bin"

# The utility itself on a simulated machine: the shipped drive (D:, revision
# BY01, which the generic build may update to RI02) and a drive of another
# model (E:), which it must refuse.
cmake --build "$build" -j "$(nproc)" --target varnex varnex-machine varnex-window-shot
machine=$demo/machine
"$bin"/varnex-machine new "$machine" --drive "E:vendor=MURO,product=DVDR MX-880A,revision=1.11"
echo "== the simulated machine:"
"$bin"/varnex-machine show "$machine"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "== starting varnex on $machine (close it with its Close button)"
    VARNEX_MACHINE=$machine "$bin"/varnex
else
    # No display: the same start-up offscreen, its messages printed and
    # answered with their first button, the window saved as a picture.
    shot=$demo/varnex-main-window.png
    echo "== no display: starting varnex's window offscreen on $machine"
    VARNEX_MACHINE=$machine QT_QPA_PLATFORM=offscreen "$bin"/varnex-window-shot "$shot"
    echo "== screenshot of the main window: $shot"
fi
