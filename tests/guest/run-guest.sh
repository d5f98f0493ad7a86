#!/usr/bin/env bash
# Boots the guest once: run-guest.sh GUEST_DIR WORK_DIR [QEMU ARGUMENTS...]
# GUEST_DIR holds what prepare-guest.sh made; WORK_DIR holds run.sh, which
# the guest runs as root inside the host's root (read-only) with WORK_DIR
# mounted writable at /run/out. The guest's console goes to
# WORK_DIR/console.log, run.sh's output to WORK_DIR/guest.log. Exits with
# run.sh's status, or 125 when the guest never reported one.
set -euo pipefail

guest=$1
work=$2
shift 2

command -v qemu-system-x86_64 >/dev/null ||
    { echo "run-guest: qemu-system-x86_64 is missing: install qemu-system-x86 (scripts/setup.sh)" >&2; exit 125; }
[ -f "$guest/vmlinux" ] && [ -f "$guest/initramfs.gz" ] ||
    { echo "run-guest: $guest has no kernel or initramfs (prepare-guest.sh)" >&2; exit 125; }

# KVM where prepare-guest.sh found that a guest boots with it (a nested
# KVM may refuse the CPU or hang), QEMU's own emulation otherwise: slower,
# the same result. VARNEX_GUEST_ACCEL=tcg|kvm overrides.
accel=${VARNEX_GUEST_ACCEL:-$(cat "$guest/accel" 2>/dev/null || echo tcg)}
cpu=
if [ "$accel" = kvm ]; then
    # The host CPU without the MSR that nested KVM often cannot set.
    cpu="-cpu host,-arch-capabilities"
fi

rm -f "$work/status" "$work/guest.log"
# VARNEX_GUEST_TIMEOUT (seconds) ends a guest that never powers off.
timeout -s KILL "${VARNEX_GUEST_TIMEOUT:-0}" qemu-system-x86_64 \
    -machine pc,accel=$accel $cpu -smp 1 -m 1024 \
    -nodefaults -no-user-config -display none -no-reboot \
    -serial "file:$work/console.log" \
    -kernel "$guest/vmlinux" -initrd "$guest/initramfs.gz" \
    -append "console=ttyS0 panic=-1 quiet loglevel=4" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs local,path="$work",mount_tag=out,security_model=none,multidevs=remap \
    "$@" || true

if [ ! -f "$work/status" ]; then
    echo "run-guest: the guest ended without a status; its console:" >&2
    tail -n 40 "$work/console.log" >&2 || true
    exit 125
fi
exit "$(cat "$work/status")"
