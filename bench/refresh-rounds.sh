#!/usr/bin/env bash
# The first-refresh comparison in interleaved rounds, on its own: serves FEED_DIR from a loopback
# nginx, each file under COPIES addresses (a query tells the copies apart, so each is a channel of
# its own), runs bench/refresh-side-by-side.sh ROUNDS times (floor and ours, disk and /dev/shm, one
# after the other in each round) and prints the medians, the ratio ours/floor and the load.
# Usage: refresh-rounds.sh FEED_DIR [ROUNDS] [COPIES]
# NZ_BUILD and NZ_DISK_DIR as for refresh-side-by-side.sh; with NZ_COUNT_SYNCS=1 the last round
# also counts each program's fdatasync and fsync calls. Installs nginx-light when it is missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$(readlink -f "$1")
rounds=${2:-5}
copies=${3:-1}

if ! command -v nginx >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nginx-light >/dev/null
fi

w=$(mktemp -d); port=$((20000 + RANDOM % 20000))
cat > "$w/nginx.conf" <<CONF
worker_processes 4; pid $w/nginx.pid; error_log $w/err.log;
events { worker_connections 1024; }
http { access_log off; sendfile on;
  client_body_temp_path $w; proxy_temp_path $w; fastcgi_temp_path $w; uwsgi_temp_path $w; scgi_temp_path $w;
  server { listen 127.0.0.1:$port; root $dir; location / { default_type application/rss+xml; } } }
CONF
nginx -c "$w/nginx.conf"
trap 'kill $(cat "$w/nginx.pid") 2>/dev/null; rm -rf "$w"' EXIT
sleep 0.5
find "$dir" -maxdepth 1 -type f ! -name 'LICENSE*' ! -name 'README*' -printf '%f\n' | sort > "$w/files"
for c in $(seq 1 "$copies"); do
  query=""; [ "$c" -gt 1 ] && query="?copy=$c"
  sed "s#^\(.*\)\$#http://127.0.0.1:$port/\1$query#" "$w/files"
done > "$w/urls"
echo "feeds: $(wc -l < "$w/urls")"

for i in $(seq 1 "$rounds"); do
  syncs=0; [ "$i" = "$rounds" ] && syncs=${NZ_COUNT_SYNCS:-0}
  echo "== round $i, load $(cut -d' ' -f1-3 /proc/loadavg)"
  FEED_URLS="$w/urls" NZ_COUNT_SYNCS=$syncs "$here/refresh-side-by-side.sh" 2>&1 | tee -a "$w/out"
done

echo "== medians of $rounds rounds"
for where in disk shm; do
  floor=$(awk -v w="$where" '$1=="floor" && $2==w {print $3}' "$w/out" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  ours=$(awk -v w="$where" '$1=="ours" && $2==w {print $3}' "$w/out" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  fpeak=$(awk -v w="$where" '$1=="floor" && $2==w {print $(NF-1)}' "$w/out" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  opeak=$(awk -v w="$where" '$1=="ours" && $2==w {print $(NF-1)}' "$w/out" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  echo "$where: floor $floor s (peak $fpeak KB), ours $ours s (peak $opeak KB), ours/floor $(awk -v a="$ours" -v b="$floor" 'BEGIN{printf "%.2f", a/b}')"
done
