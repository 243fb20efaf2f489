#!/usr/bin/env bash
# The transfer server under load on loopback, beside nginx from Debian in the same run:
# - requests per second of an up-to-date state poll (wrk, Connection: close on both sides);
# - the throughput of a 100 MiB upload (curl; nginx takes it as a WebDAV PUT);
# - the server's peak RSS growth during a 200 MB upload;
# - the p99 latency of a second device's state polls while a 100 MiB upload and a 100 MiB
#   download run at the same time (nginx: the same poll of a static copy, beside a PUT and a GET).
# Targets: polls at no less than half of nginx's rate; uploads at no less than half of nginx's
# throughput; RSS growth under 16 MiB; poll p99 under 50 ms. A missed target is reported, and
# the script goes on.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-build/bench}
[[ $bench_dir = /* ]] || bench_dir=$root/$bench_dir
server_bin=$bench_dir/bench/bench_transfer_server
duration=${TRANSFER_BENCH_SECONDS:-10}
# A browser's connections per host; one address holds at most 8 of the server's slots, and wrk
# briefly opens one more than it is given while it reconnects.
connections=6
file_bytes=$((100 * 1024 * 1024))
device=(-H "X-Tessarin-Device: bench-device-0001" -H "X-Tessarin-Name: bench" -H "X-Tessarin-Kind: desktop")

for tool in wrk curl; do
  command -v "$tool" >/dev/null || { echo "transfer_server: $tool is missing (scripts/install-deps bench)"; exit 1; }
done
# Whichever nginx the machine has, run from its binary with our config on our port; a packaged
# service of it is left alone. Outside root's PATH it lives in /usr/sbin.
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "transfer_server: nginx is missing (scripts/install-deps bench)"; exit 1; }
[ -x "$server_bin" ] || { echo "transfer_server: $server_bin is not built"; exit 1; }

tmp=$(mktemp -d /tmp/tessarin-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# Starts a transfer server with its own HOME; sets server_pid, url and query.
start_server() {
  local home=$tmp/home-$1
  mkdir -p "$home"
  HOME=$home XDG_CONFIG_HOME=$home/.config "$server_bin" --serve >"$tmp/server-$1.out" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 100); do
    [ "$(wc -l <"$tmp/server-$1.out")" -ge 2 ] && break
    sleep 0.05
  done
  url=$(sed -n 1p "$tmp/server-$1.out")
  query=$(sed -n 2p "$tmp/server-$1.out")
  [[ $url = http://127.0.0.1:* ]] || { echo "transfer_server: server did not start"; cat "$tmp/server-$1.out"; exit 1; }
  server_home=$home
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$2/status"; }

rps() { awk '/^Requests\/sec:/ { print $2 }'; }

check_wrk() {
  if grep -q "Non-2xx" "$1"; then echo "transfer_server: error answers under load"; cat "$1"; exit 1; fi
}

# Each upload starts with the previous file's pages settled, for both servers alike.
settle() { sync; sleep 0.5; }

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# --- nginx: one worker (the transfer server serves on one thread), no keep-alive ---
nport=$(free_port)
mkdir -p "$tmp/nginx/www/up" "$tmp/nginx/logs"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$tmp/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$nport;
    root $tmp/nginx/www;
    location = /state.json { default_type "application/json; charset=utf-8"; add_header Cache-Control no-store; }
    location /up/ { dav_methods PUT; client_max_body_size 200m; }
  }
}
CONF
"$nginx_bin" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
pids+=("$nginx_pid")

start_server poll
poll_url="$url/state?$query"
# nginx serves the very bytes of an up-to-date answer.
curl -sS --fail "${device[@]}" "$poll_url" -o "$tmp/nginx/www/state.json"
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nport/state.json" && break; sleep 0.05; done

echo "state poll: wrk -t1 -c$connections -d${duration}s, $(wc -c <"$tmp/nginx/www/state.json") bytes of JSON"
wrk -t1 -c"$connections" -d"${duration}s" "${device[@]}" "$poll_url" >"$tmp/wrk-ours.txt"
check_wrk "$tmp/wrk-ours.txt"
wrk -t1 -c"$connections" -d"${duration}s" "http://127.0.0.1:$nport/state.json" >"$tmp/wrk-nginx.txt"
check_wrk "$tmp/wrk-nginx.txt"
ours_rps=$(rps <"$tmp/wrk-ours.txt")
nginx_rps=$(rps <"$tmp/wrk-nginx.txt")
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true

# --- 100 MiB upload, three times each, median ---
head -c "$file_bytes" /dev/urandom >"$tmp/big.bin"
start_server upload
ours_times=()
for i in 1 2 3; do
  settle
  result=$(curl -sS -o "$tmp/up.out" -w '%{http_code} %{time_total}' -H 'Expect:' "${device[@]}" \
    -X POST -T "$tmp/big.bin" "$url/file?name=big.bin")
  [ "${result%% *}" = 200 ] || { echo "transfer_server: upload answered $result"; cat "$tmp/up.out"; exit 1; }
  cmp -s "$tmp/big.bin" "$server_home/Downloads/Tessarin/big.bin" || { echo "transfer_server: stored file differs"; exit 1; }
  rm -f "$server_home/Downloads/Tessarin/big.bin"
  ours_times+=("${result#* }")
done
nginx_times=()
for i in 1 2 3; do
  settle
  result=$(curl -sS -o /dev/null -w '%{http_code} %{time_total}' -H 'Expect:' -T "$tmp/big.bin" \
    "http://127.0.0.1:$nport/up/big.bin")
  case "${result%% *}" in 201|204) ;; *) echo "transfer_server: nginx upload answered $result"; exit 1;; esac
  rm -f "$tmp/nginx/www/up/big.bin"
  nginx_times+=("${result#* }")
done
ours_time=$(printf '%s\n' "${ours_times[@]}" | median)
nginx_time=$(printf '%s\n' "${nginx_times[@]}" | median)

# --- RSS growth during a 200 MB upload: the peak is reset first, then read after ---
rss_bytes=200000000
head -c "$rss_bytes" /dev/urandom >"$tmp/rss.bin"
settle
base_rss=$(kb VmRSS "$server_pid")
echo 5 >"/proc/$server_pid/clear_refs" 2>/dev/null || true
result=$(curl -sS -o "$tmp/up.out" -w '%{http_code}' -H 'Expect:' "${device[@]}" \
  -X POST -T "$tmp/rss.bin" "$url/file?name=rss.bin")
[ "$result" = 200 ] || { echo "transfer_server: 200 MB upload answered $result"; cat "$tmp/up.out"; exit 1; }
peak_rss=$(kb VmHWM "$server_pid")
cmp -s "$tmp/rss.bin" "$server_home/Downloads/Tessarin/rss.bin" || { echo "transfer_server: stored 200 MB file differs"; exit 1; }
rm -f "$tmp/rss.bin" "$server_home/Downloads/Tessarin/rss.bin"

# --- poll latency of a second device while a 100 MiB upload and download run ---
# Polls back to back from 127.0.0.2, each on a new connection, until the stop file appears;
# prints the p99 in milliseconds.
cat >"$tmp/poller.py" <<'PY'
import os, socket, sys, time
port, target, stop = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ready = stop + ".ready"
headers = "".join(h + "\r\n" for h in sys.argv[4:])
request = f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n{headers}\r\n".encode()
times = []
while not os.path.exists(stop):
    start = time.perf_counter()
    s = socket.socket()
    s.bind(("127.0.0.2", 0))
    s.connect(("127.0.0.1", port))
    s.sendall(request)
    data = b""
    while chunk := s.recv(65536):
        data += chunk
    s.close()
    if not data.startswith(b"HTTP/1.1 200"):
        sys.exit("poll answered " + data[:40].decode("latin-1"))
    times.append(time.perf_counter() - start)
    if len(times) == 1:
        open(ready, "w").close()
    time.sleep(0.002)
times.sort()
print(f"{times[min(len(times) - 1, int(len(times) * 0.99))] * 1000:.2f} {len(times)}")
PY

# $1: poll port, $2: poll target, $3: upload command, $4: download command; more: poll headers.
poll_during_transfers() {
  local port=$1 target=$2 up=$3 down=$4
  shift 4
  rm -f "$tmp/stop" "$tmp/stop.ready"
  python3 "$tmp/poller.py" "$port" "$target" "$tmp/stop" "$@" >"$tmp/poll.out" &
  local poller=$!
  # The transfers start once the poller has been answered, however slowly it started.
  until [ -e "$tmp/stop.ready" ]; do
    kill -0 "$poller" 2>/dev/null || { echo "transfer_server: the poller stopped"; exit 1; }
    sleep 0.05
  done
  for round in 1 2 3; do
    bash -c "$up" & local u=$!
    bash -c "$down" & local d=$!
    wait "$u" || { echo "transfer_server: upload failed during the poll test"; exit 1; }
    wait "$d" || { echo "transfer_server: download failed during the poll test"; exit 1; }
  done
  touch "$tmp/stop"
  wait "$poller" || { echo "transfer_server: polls failed during transfers"; exit 1; }
  cat "$tmp/poll.out"
}

# A file to download from each server: ours serves it as a message of the session.
curl -sS -o /dev/null -H 'Expect:' "${device[@]}" -X POST -T "$tmp/big.bin" "$url/file?name=down.bin"
down_id=$(curl -sS "${device[@]}" "$url/state?rev=-1" |
  python3 -c 'import json,sys; print([m["id"] for m in json.load(sys.stdin)["messages"] if m["name"] == "down.bin"][0])')
cp "$tmp/big.bin" "$tmp/nginx/www/down.bin"
port=${url#http://127.0.0.1:}; port=${port%%/*}
path=/${url#http://127.0.0.1:*/}
read -r ours_p99 ours_polls < <(poll_during_transfers "$port" "$path/state?$query" \
  "curl -sS --fail -o /dev/null -H 'Expect:' -H 'X-Tessarin-Device: bench-device-0001' -X POST -T '$tmp/big.bin' '$url/file?name=up.bin'" \
  "curl -sS --fail -o /dev/null '$url/item/$down_id'" \
  "X-Tessarin-Device: bench-phone-0002" "X-Tessarin-Name: phone")
read -r nginx_p99 nginx_polls < <(poll_during_transfers "$nport" "/state.json" \
  "curl -sS --fail -o /dev/null -H 'Expect:' -T '$tmp/big.bin' 'http://127.0.0.1:$nport/up/up.bin'" \
  "curl -sS --fail -o /dev/null 'http://127.0.0.1:$nport/down.bin'")

awk -v o="$ours_rps" -v n="$nginx_rps" -v ot="$ours_time" -v nt="$nginx_time" \
    -v bytes="$file_bytes" -v base="$base_rss" -v peak="$peak_rss" \
    -v op="$ours_p99" -v np="$nginx_p99" -v opn="$ours_polls" -v npn="$nginx_polls" '
  function verdict(ok) { return ok ? "target met" : "BELOW TARGET" }
  BEGIN {
    growth = (peak - base) / 1024
    printf "state poll:   transfer server %.0f req/s, nginx %.0f req/s, ratio %.2f (%s: >= 0.5)\n",
           o, n, o / n, verdict(o / n >= 0.5)
    printf "100 MiB upload: transfer server %.0f MB/s, nginx %.0f MB/s, ratio %.2f (%s: >= 0.5)\n",
           bytes / ot / 1e6, bytes / nt / 1e6, nt / ot, verdict(nt / ot >= 0.5)
    printf "RSS growth during a 200 MB upload: %.1f MiB (%s: < 16)\n", growth, verdict(growth < 16)
    printf "poll p99 during 100 MiB upload + download: transfer server %.1f ms (%d polls), nginx %.1f ms (%d polls) (%s: < 50 ms)\n",
           op, opn, np, npn, verdict(op < 50)
  }'

# --- a device with the token posting 300 texts of 512 KiB of U+0001 (six bytes each in JSON),
# while another device polls and eight full state answers are asked for and never read ---
# Targets: every state answer at most 32 MiB, server RSS at most 200 MB, the other device's
# polls p99 at most 50 ms.
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
start_server textflood
cat >"$tmp/textflood.py" <<'PY'
import json, socket, subprocess, sys, time
port, base, pid = int(sys.argv[1]), sys.argv[2], sys.argv[3]

def exchange(source, method, target, device, body=b""):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    head = (f"{method} {base}{target} HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Tessarin-Device: {device}\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode()
    s.sendall(head + body)
    data = bytearray()
    while chunk := s.recv(1 << 20):
        data += chunk
    s.close()
    head, _, payload = bytes(data).partition(b"\r\n\r\n")
    return head, payload

if len(sys.argv) > 4:
    # The other device, in a process of its own: it keeps up with the revision and has
    # every text it wants, so each answer is the presence and the list of messages.
    times, rev = [], -1
    stop = time.time() + float(sys.argv[4])
    while time.time() < stop:
        start = time.perf_counter()
        head, payload = exchange("127.0.0.2", "GET", f"/state?rev={rev}&have=1000000000", "bench-watcher-02")
        times.append(time.perf_counter() - start)
        if not head.startswith(b"HTTP/1.1 200"):
            sys.exit("poll answered " + head[:40].decode("latin-1"))
        rev = json.loads(payload)["rev"]
        time.sleep(0.05)
    times.sort()
    print(f"{times[min(len(times) - 1, int(len(times) * 0.99))] * 1000:.1f} {len(times)}")
    sys.exit(0)

def kib(key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])

try:
    open(f"/proc/{pid}/clear_refs", "w").write("5")
except OSError:
    pass
started = time.time()
text = b"\x01" * 524288
# Sized to the posting, measured by a first short run of the same posts.
poller = None
unread = []
biggest = 0
for i in range(300):
    if i == 10:
        per_post = (time.time() - started) / 10
        poller = subprocess.Popen([sys.executable, __file__, *sys.argv[1:4], str(per_post * 290)],
                                  stdout=subprocess.PIPE, text=True)
    head, _ = exchange("127.0.0.3", "POST", "/text", "bench-flooder-01", text)
    if not head.startswith(b"HTTP/1.1 200"):
        sys.exit(f"text {i} answered " + head[:40].decode("latin-1"))
    if i == 150:
        # Eight full answers asked for and never read.
        for _ in range(8):
            s = socket.socket()
            s.bind(("127.0.0.4", 0))
            s.connect(("127.0.0.1", port))
            s.sendall(f"GET {base}/state?rev=-1&have=0 HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            unread.append(s)
    if i % 50 == 49:
        _, payload = exchange("127.0.0.5", "GET", "/state?rev=-1&have=0", "bench-reader-003")
        biggest = max(biggest, len(payload))
p99, polls = poller.communicate()[0].split()
peak = kib("VmHWM")
for s in unread:
    s.close()
print(f"{biggest / 1048576:.1f} {peak / 1024:.0f} {p99} {polls}")
PY
port=${url#http://127.0.0.1:}; port=${port%%/*}
path=/${url#http://127.0.0.1:*/}
read -r flood_answer flood_rss flood_p99 flood_polls < <(python3 "$tmp/textflood.py" "$port" "$path" "$server_pid")
awk -v a="$flood_answer" -v r="$flood_rss" -v p="$flood_p99" -v n="$flood_polls" '
  function verdict(ok) { return ok ? "target met" : "BELOW TARGET" }
  BEGIN {
    printf "300 texts of 512 KiB of U+0001: largest state answer %.1f MiB (%s: <= 32), peak RSS %d MB (%s: <= 200), other device poll p99 %.1f ms over %d polls (%s: <= 50)\n",
           a, verdict(a <= 32), r, verdict(r <= 200), p, n, verdict(p <= 50)
  }'
