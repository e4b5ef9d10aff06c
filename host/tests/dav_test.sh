#!/bin/sh
# Runs the DAV host tests against real peers on 127.0.0.1: radicale with a fresh
# store and password file, a redirecting/TLS peer, and gnome-keyring unlocked in
# the test's own session bus. Afterwards the password must appear nowhere in
# the test's home folder or output.
#   host/tests/dav_test.sh DAV_TESTS_BINARY
set -eu
tests=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/veloria-dav-XXXXXX)
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM

user=alice
password="Pw-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s:%s\n' "$user" "$password" >"$dir/users"
set -- $(python3 -c 'import socket
s=[socket.socket() for _ in range(4)]
[x.bind(("127.0.0.1",0)) for x in s]
print(*[x.getsockname()[1] for x in s])')
dav_port=$1 peer_port=$2 tls_port=$3 closed_port=$4

cat >"$dir/radicale.conf" <<CONF
[server]
hosts = 127.0.0.1:$dav_port
[auth]
type = htpasswd
htpasswd_filename = $dir/users
htpasswd_encryption = plain
[rights]
type = owner_only
[storage]
filesystem_folder = $dir/collections
[logging]
level = warning
CONF
radicale --config "$dir/radicale.conf" >"$dir/radicale.log" 2>&1 &
pids="$pids $!"
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 2 \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
fingerprint=$(openssl x509 -in "$dir/cert.pem" -noout -fingerprint -sha256 | sed 's/^.*=//')
python3 "$here/dav_peer.py" "$peer_port" "$tls_port" "$dir/cert.pem" "$dir/key.pem" "http://127.0.0.1:$dav_port" &
pids="$pids $!"
python3 - "$dav_port" "$peer_port" "$tls_port" <<'PY'
import socket, sys, time
for port in sys.argv[1:]:
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", int(port)), 0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    else:
        sys.exit("peer on port %s did not start" % port)
PY
# The calendar the tests write into (radicale makes the user's home on first use).
python3 - "http://127.0.0.1:$dav_port/$user/work/" "$user" "$password" <<'PY'
import base64, sys, urllib.request
token = base64.b64encode(("%s:%s" % (sys.argv[2], sys.argv[3])).encode()).decode()
urllib.request.urlopen(urllib.request.Request(sys.argv[1], method="MKCALENDAR", headers={"Authorization": "Basic " + token}))
PY

mkdir -p "$dir/home/runtime" "$dir/home/data" "$dir/home/config" "$dir/home/cache"
chmod 700 "$dir/home/runtime"
status=0
env HOME="$dir/home" XDG_RUNTIME_DIR="$dir/home/runtime" XDG_DATA_HOME="$dir/home/data" \
  XDG_CONFIG_HOME="$dir/home/config" XDG_CACHE_HOME="$dir/home/cache" \
  VELORIA_TEST_DAV="http://127.0.0.1:$dav_port" VELORIA_TEST_PEER="http://127.0.0.1:$peer_port" \
  VELORIA_TEST_TLS="https://127.0.0.1:$tls_port" VELORIA_TEST_TLS_FINGERPRINT="$fingerprint" VELORIA_TEST_CLOSED="http://127.0.0.1:$closed_port" \
  VELORIA_TEST_USER="$user" VELORIA_TEST_PASSWORD="$password" \
  dbus-run-session -- sh -c 'printf "keyring-unlock" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh "$tests" >"$dir/out.log" 2>&1 || status=$?
cat "$dir/out.log"
if grep -rqF -- "$password" "$dir/home" "$dir/out.log"; then
  echo "FAIL: the password is in clear in the test's home folder or output:" >&2
  grep -rlF -- "$password" "$dir/home" "$dir/out.log" >&2
  status=1
fi
exit $status
