# Debian's nginx serving a folder on a free loopback port, for the demo and the benchmarks. Under
# /slow/<rate>/ it serves the same files at that rate (bytes per second, "k" or "m" for more).
# Source this file, then:
#   start_loopback_nginx <document root> <state folder> [rate]
#                        sets nginx_pid and port (port empty on failure); rate (nginx's limit_rate,
#                        e.g. 10m for 10 MiB/s per request) throttles every answer, none by default
#   stop_loopback_nginx                                   stops it (safe to call more than once)

start_loopback_nginx() {
  local root=$1 state=$2 rate=${3:-0} candidate attempt
  mkdir -p "$state"
  port=""
  nginx_pid=""
  for attempt in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 40000))
    cat >"$state/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 256; }
http {
  # Millisecond times per request (end, duration), for the benchmarks' download phases.
  log_format timed '\$msec \$request_time \$status \$request_method \$uri \$body_bytes_sent';
  access_log $state/access.log timed;
  client_body_temp_path $state/body;
  proxy_temp_path $state/proxy;
  fastcgi_temp_path $state/fastcgi;
  uwsgi_temp_path $state/uwsgi;
  scgi_temp_path $state/scgi;
  default_type application/octet-stream;
  # What a browser needs to show a page from here (the launcher demo serves its page).
  types { text/html html; text/css css; application/javascript js; image/png png; image/svg+xml svg; }
  sendfile on;
  keepalive_timeout 30;
  server {
    listen 127.0.0.1:$candidate;
    root $root;
    location / { limit_rate $rate; }
    # The same files sent at a given rate per connection: /slow/<bytes per second>[k|m]/<path>.
    location ~ ^/slow/([0-9]+[km]?)/(.*)\$ {
      alias $root/\$2;
      limit_rate \$1;
    }
  }
}
CONF
    # A port taken meanwhile makes nginx complain and exit: the next candidate is tried quietly.
    /usr/sbin/nginx -p "$state/" -c "$state/nginx.conf" 2>>"$state/start.log" &
    nginx_pid=$!
    for _ in $(seq 1 50); do
      # Any HTTP answer means it listens (curl fails only when nothing does).
      if curl -s -o /dev/null "http://127.0.0.1:$candidate/"; then
        port=$candidate
        return 0
      fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_loopback_nginx
  done
  return 1
}

stop_loopback_nginx() {
  if [[ -n "${nginx_pid:-}" ]]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  fi
}
