#!/usr/bin/env bash
# Prepares what the guest tests boot, in OUT (a folder of the build tree):
#   vmlinux        the Debian kernel (linux-image-amd64) as an ELF file, which
#                  QEMU boots directly with -kernel through its PVH entry
#   initramfs.gz   busybox, the guest's init and the modules that mount the
#                  host's root over 9p (everything else, the build included,
#                  comes from that root, read-only)
#   kernel-release the kernel's release, whose modules the guest loads
# Fails with a clear message when a package the guest needs is missing.
set -euo pipefail

out=$1
src=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "prepare-guest: $*" >&2
    exit 1
}

# The newest installed kernel that has its modules (linux-image-amd64
# depends on it).
release=
for dir in /lib/modules/*/; do
    candidate=$(basename "$dir")
    [ -f "/boot/vmlinuz-$candidate" ] && [ -f "$dir/modules.dep" ] || continue
    if [ -z "$release" ] || dpkg --compare-versions "$candidate" gt "$release"; then
        release=$candidate
    fi
done
[ -n "$release" ] || fail "no kernel with modules in /boot and /lib/modules: install linux-image-amd64 (scripts/setup.sh)"
command -v busybox >/dev/null && busybox --list | grep -qx insmod ||
    fail "busybox (static) is missing: install busybox-static (scripts/setup.sh)"
busybox_path=$(command -v busybox)
file -L "$busybox_path" 2>/dev/null | grep -q 'statically linked' ||
    fail "$busybox_path is not statically linked: install busybox-static (scripts/setup.sh)"
command -v cpio >/dev/null || fail "cpio is missing (scripts/setup.sh)"

mkdir -p "$out"
stamp="$out/kernel-release"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$release" ] && [ -f "$out/vmlinux" ] &&
    [ "$out/initramfs.gz" -nt "$src/guest-init.sh" ] && [ "$out/initramfs.gz" -nt "$0" ]; then
    exit 0 # up to date
fi

# The bzImage holds the kernel as one compressed payload; the ELF file is
# what unpacking it gives. Try each compressor Debian has used at the place
# its magic appears.
extract() {
    local image=$1 magic=$2 tool=$3 offset
    for offset in $(LC_ALL=C grep -obUaP "$magic" "$image" 2>/dev/null | cut -d: -f1); do
        if tail -c +$((offset + 1)) "$image" | $tool 2>/dev/null >"$out/vmlinux.tmp" &&
            head -c 4 "$out/vmlinux.tmp" | grep -q 'ELF'; then
            return 0
        fi
        if [ -s "$out/vmlinux.tmp" ] && head -c 4 "$out/vmlinux.tmp" | grep -q 'ELF'; then
            return 0 # trailing bytes after the stream make the tool complain
        fi
    done
    return 1
}
image=/boot/vmlinuz-$release
extract "$image" '\xFD\x37\x7A\x58\x5A\x00' 'xz -dc' ||
    extract "$image" '\x28\xB5\x2F\xFD' 'zstd -dc' ||
    extract "$image" '\x1F\x8B\x08' 'gzip -dc' ||
    fail "cannot unpack $image into an ELF kernel"
mv "$out/vmlinux.tmp" "$out/vmlinux"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,host,modules}
cp "$busybox_path" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp "$src/guest-init.sh" "$root/init"
chmod 755 "$root/init"
# The modules for the 9p root, in load order (dependencies first).
: >"$root/modules/order"
for path in $(modprobe -a -S "$release" --show-depends 9p 9pnet_virtio virtio_pci | awk '$1 == "insmod" { print $2 }'); do
    name=$(basename "$path")
    grep -qx "$name" "$root/modules/order" && continue
    cp "$path" "$root/modules/$name"
    echo "$name" >>"$root/modules/order"
done
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out/initramfs.gz"

# Does a guest boot under KVM here? /dev/kvm may be present and still fail
# (a nested hypervisor that refuses the CPU or never runs the guest): one
# short boot decides, and run-guest.sh uses what it found.
accel=tcg
if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    probe=$(mktemp -d)
    echo 'exit 0' >"$probe/run.sh"
    if VARNEX_GUEST_ACCEL=kvm VARNEX_GUEST_TIMEOUT=30 bash "$src/run-guest.sh" "$out" "$probe" >/dev/null 2>&1; then
        accel=kvm
    fi
    rm -rf "$probe"
fi
echo "$accel" >"$out/accel"
echo "$release" >"$stamp"
