#!/bin/sh
# The guest's init. Mounts the host's root (9p, tag "hostroot", read-only)
# and the test's folder (9p, tag "out", writable), then runs out/run.sh
# inside the host's root with the guest's own /dev, /proc, /sys, /tmp and
# /run, writes its exit status to out/status and powers the guest off.
export PATH=/bin
busybox mount -t proc proc /proc
busybox mount -t sysfs sys /sys
busybox mount -t devtmpfs dev /dev
while read -r module; do
    busybox insmod "/modules/$module" || echo "guest: insmod $module failed"
done </modules/order
busybox mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /host ||
    { echo "guest: cannot mount the host's root"; busybox poweroff -f; }
busybox mount -t proc proc /host/proc
busybox mount -t sysfs sys /host/sys
busybox mount -t devtmpfs dev /host/dev
busybox mount -t tmpfs tmp /host/tmp
busybox mount -t tmpfs run /host/run
busybox mkdir -p /host/run/out
busybox mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out /host/run/out ||
    { echo "guest: cannot mount the test's folder"; busybox poweroff -f; }
busybox chroot /host /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp OUT=/run/out \
    /bin/sh /run/out/run.sh >/host/run/out/guest.log 2>&1
echo $? >/host/run/out/status
busybox sync
busybox umount /host/run/out
busybox poweroff -f
