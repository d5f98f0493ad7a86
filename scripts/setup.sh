#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Varnex need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev zlib1g-dev
    nlohmann-json3-dev libcli11-dev
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev
    fonts-noto-cjk fonts-liberation2 fonts-dejavu-core fonts-ipafont-gothic
    # the Debian package and its checks: dpkg-shlibdeps, desktop-file-validate,
    # xmllint with polkit's DTD, groff and man
    dpkg-dev desktop-file-utils libxml2-utils groff-base man-db polkitd
    # the guest tests: QEMU with its iSCSI block driver, the kernel they boot,
    # busybox for its initramfs
    qemu-system-x86 qemu-block-extra busybox-static linux-image-amd64 cpio file
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
