#!/usr/bin/env bash
# Installs the build into a scratch prefix, moves the prefix elsewhere and starts the program
# from there, in a bare environment: it must find its vector extension beside itself and run,
# with nothing taken from the source or build folders.
# Usage: install_test.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/first" >/dev/null
for f in bin/vantlecor_desktop bin/vantlecor_mcp lib/vantlecor/vec0.so; do
  [ -f "$work/first/$f" ] || { echo "install left out $f"; exit 1; }
done
mv "$work/first" "$work/moved"
mkdir -p "$work/home" "$work/run" && chmod 700 "$work/run"

env -i HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_RUNTIME_DIR="$work/run" PATH=/usr/bin:/bin \
  VANTLECOR_LOG=info NO_COLOR=1 VANTLECOR_CREDENTIAL_STORE=file \
  "$work/moved/bin/vantlecor_desktop" >"$work/out.txt" 2>&1 </dev/null &
pid=$!
for _ in $(seq 1 200); do
  grep -q "vantlecor_desktop started" "$work/out.txt" && grep -q "extension" "$work/out.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
sleep 0.2
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=

if ! grep -q "sqlite-vec extension registered.*$work/moved/lib/vantlecor/vec0.so" "$work/out.txt"; then
  echo "the moved program did not load the vector extension beside itself:"; cat "$work/out.txt"; exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "the moved program exited with $status:"; cat "$work/out.txt"; exit 1
fi
echo "installed, moved and started: vector extension loaded from the moved prefix"
