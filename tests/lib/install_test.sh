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

# Autostart: signed in at start, the installed copy writes its entry with its own real path (a
# program run from the build folder writes none at a mount), and a sign-out removes it.
b64url() { base64 -w0 | tr '+/' '-_' | tr -d '='; }
now=$(date +%s)
token="$(printf '{"alg":"none","typ":"JWT"}' | b64url).$(printf '{"sub":"install-user","exp":%s}' $((now + 3600)) | b64url).sig"
session_env=(HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
  XDG_RUNTIME_DIR="$work/run" PATH=/usr/bin:/bin VANTLECOR_LOG=info NO_COLOR=1 VANTLECOR_CREDENTIAL_STORE=file)
env -i "${session_env[@]}" "$build/bin/privacy_seed" install@vantlecor.test "$token" refresh-secret >/dev/null
entry="$work/home/config/autostart/vantlecor-desktop.desktop"
mkfifo "$work/console"
exec 3<>"$work/console"
# Runs `program` signed in, waits for the vault; leaves it running as $pid with output in $2.
start_signed_in() {
  env -i "${session_env[@]}" VANTLECOR_DEV_COMMANDS=1 "$1" >"$2" 2>&1 <&3 &
  pid=$!
  for _ in $(seq 1 400); do
    grep -q "autostart sync: OS Run-key state" "$2" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the program did not mount the signed-in vault:"; cat "$2"; exit 1
}
stop_program() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
  pid=
}

start_signed_in "$build/bin/vantlecor_desktop" "$work/built.txt"
stop_program
if [ -e "$entry" ]; then
  echo "the build folder's program wrote an autostart entry at sign-in:"; cat "$entry"; exit 1
fi
start_signed_in "$work/moved/bin/vantlecor_desktop" "$work/signed-in.txt"
if ! grep -qxF "Exec=\"$(realpath "$work/moved/bin/vantlecor_desktop")\"" "$entry" 2>/dev/null; then
  echo "the installed program's autostart entry does not name it:"; cat "$entry" "$work/signed-in.txt"; exit 1
fi
echo '{"id":"sign-out","cmd":"cloud_sign_out","args":{}}' >&3
for _ in $(seq 1 200); do
  grep -q '{"id":"sign-out"' "$work/signed-in.txt" && break
  sleep 0.05
done
if [ -e "$entry" ]; then
  echo "sign-out left the autostart entry:"; cat "$work/signed-in.txt"; exit 1
fi
stop_program
echo "installed, moved and started: vector extension loaded from the moved prefix; autostart written by the installed copy and removed at sign-out"
