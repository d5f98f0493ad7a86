# shellcheck shell=bash
# Sourced by the guest tests that serve a simulated machine over iSCSI.
#   start_serve BIN MACHINE WORK   starts `varnex-machine serve` on a free
#                                  loopback port; sets serve (its pid), port
#                                  and iqn, and stops it if the test exits
#   lun N                          the QEMU drive file of LUN N
#   stop_serve                     SIGTERM, then the target must end by
#                                  itself with status 0 within 5 s
# Leaves messages on stderr and returns 1 when something goes wrong.

start_serve() {
    local bin=$1 machine=$2 work=$3
    "$bin/varnex-machine" serve "$machine" --iscsi 127.0.0.1:0 >"$work/serve.out" 2>"$work/serve.err" &
    serve=$!
    trap 'kill $serve 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        grep -q '^target' "$work/serve.out" 2>/dev/null && break
        sleep 0.1
    done
    port=$(awk '/^target/ { n = split($4, a, ":"); print a[n] }' "$work/serve.out")
    iqn=$(awk '/^target/ { print $2 }' "$work/serve.out")
    [ -n "$port" ] || { echo "serve did not start: $(cat "$work/serve.err")" >&2; return 1; }
}

lun() { echo "iscsi://127.0.0.1:$port/$iqn/$1"; }

stop_serve() {
    kill -TERM "$serve"
    for _ in $(seq 50); do
        kill -0 "$serve" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$serve" 2>/dev/null && { echo "serve is still running 5 s after SIGTERM" >&2; return 1; }
    trap - EXIT
    local status=0
    wait "$serve" || status=$?
    [ $status -eq 0 ] || { echo "serve ended with status $status after SIGTERM" >&2; return 1; }
}
