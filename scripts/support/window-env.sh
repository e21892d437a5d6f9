# Pieces shared by scripts/e2e-window.sh and scripts/run.sh: a private X
# server, a private system bus with the stand-in polkit authority, the demo
# API server. Each started process runs in its own process group (setsid), is
# remembered in VW_PIDS and is stopped, group and all, by vw_stop_all.
# Source it from a script that set ROOT; needs bash.

VW_PIDS=()

vw_free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

# vw_spawn LOGFILE CMD...: starts CMD in a new session, its output to LOGFILE;
# sets VW_LAST to its pid (also its process group).
vw_spawn() {
  local log=$1; shift
  setsid "$@" >"$log" 2>&1 </dev/null &
  VW_LAST=$!
  VW_PIDS+=("$VW_LAST")
}

# vw_wait_for TRIES DESCRIPTION CMD...: retries CMD every 0.1 s.
vw_wait_for() {
  local tries=$1 what=$2; shift 2
  for _ in $(seq 1 "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "timed out waiting for $what" >&2
  return 1
}

vw_alive() { kill -0 "$1" 2>/dev/null; }

# Stops every started group, newest first: TERM, then KILL after 5 s.
vw_stop_all() {
  local i p
  for ((i = ${#VW_PIDS[@]} - 1; i >= 0; i--)); do
    p=${VW_PIDS[i]}
    kill -TERM -- "-$p" 2>/dev/null || kill -TERM "$p" 2>/dev/null || true
  done
  for ((i = ${#VW_PIDS[@]} - 1; i >= 0; i--)); do
    p=${VW_PIDS[i]}
    for _ in $(seq 1 50); do vw_alive "$p" || break; sleep 0.1; done
    if vw_alive "$p"; then kill -KILL -- "-$p" 2>/dev/null || kill -KILL "$p" 2>/dev/null || true; fi
    wait "$p" 2>/dev/null || true
  done
  VW_PIDS=()
}

# vw_start_xvfb DIR: a private X server; sets DISPLAY.
vw_start_xvfb() {
  local dir=$1
  # -displayfd picks a free display number and writes it once the server is up.
  vw_spawn "$dir/xvfb.log" bash -c 'exec Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$0"' "$dir/display"
  vw_wait_for 100 "the X server" test -s "$dir/display" || return 1
  export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
}

# vw_build_standin OUTFILE: compiles the stand-in polkit authority when stale.
vw_build_standin() {
  local out=$1 src="$ROOT/scripts/support/polkit_standin.c"
  if [ ! -x "$out" ] || [ "$src" -nt "$out" ]; then
    mkdir -p "$(dirname "$out")"
    cc -O2 -Wall -o "$out" "$src" $(pkg-config --cflags --libs gio-unix-2.0 gio-2.0)
  fi
}

# vw_build_drop_source OUTFILE: compiles the drag-and-drop source when stale.
vw_build_drop_source() {
  local out=$1 src="$ROOT/scripts/support/drop_source.c"
  if [ ! -x "$out" ] || [ "$src" -nt "$out" ]; then
    mkdir -p "$(dirname "$out")"
    cc -O2 -Wall -o "$out" "$src" $(pkg-config --cflags --libs gtk+-3.0 xtst x11)
  fi
}

# vw_build_x_click OUTFILE: compiles the clicker of the window benchmarks when stale.
vw_build_x_click() {
  local out=$1 src="$ROOT/scripts/support/x_click.c"
  if [ ! -x "$out" ] || [ "$src" -nt "$out" ]; then
    mkdir -p "$(dirname "$out")"
    cc -O2 -Wall -o "$out" "$src" $(pkg-config --cflags --libs xtst x11)
  fi
}

# vw_start_bus DIR STANDIN [LOG]: dbus-daemon on a socket in DIR with the
# stand-in authority on it; exports DBUS_SYSTEM_BUS_ADDRESS.
vw_start_bus() {
  local dir=$1 standin=$2 log=${3:-}
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>custom</type><listen>unix:path=$dir/bus.socket</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
  vw_spawn "$dir/bus.address" dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=1
  vw_wait_for 100 "the message bus" test -s "$dir/bus.address" || return 1
  local address
  address=$(head -n1 "$dir/bus.address")
  vw_spawn "$dir/standin.out" "$standin" "$address" ${log:+"$log"}
  vw_wait_for 100 "the stand-in authority" grep -q '^ready' "$dir/standin.out" || { cat "$dir/standin.out" >&2; return 1; }
  export DBUS_SYSTEM_BUS_ADDRESS=$address
}

# vw_start_server LOG PORT DATADIR [VAR=VALUE...]: the demo API server, in
# process (no npm wrapper), ready once it says so and /health answers.
vw_start_server() {
  local log=$1 port=$2 data=$3; shift 3
  vw_spawn "$log" env HOST=127.0.0.1 PORT="$port" VANTOR_DATA_DIR="$data" VANTOR_DIST_DIR="$ROOT/dist" "$@" \
    bash -c 'cd "$0" && exec node --import tsx src/main.ts' "$ROOT/devserver"
  local pid=$VW_LAST
  for _ in $(seq 1 300); do
    if ! vw_alive "$pid"; then cat "$log" >&2; return 1; fi
    if grep -q '服务已起' "$log" && curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "the demo API server did not start:" >&2
  cat "$log" >&2
  return 1
}

# vw_start_swtpm DIR: a private TPM 2.0 simulator (swtpm) with its state in
# DIR/tpm, on two neighbouring free loopback ports (commands, control);
# exports VANTOR_TPM_TCTI so that the window's device key lives in it.
vw_start_swtpm() {
  local dir=$1/tpm port attempt
  mkdir -p "$dir"
  swtpm_setup --tpm2 --tpmstate "$dir" --createek --overwrite >"$dir/setup.log" 2>&1 || { cat "$dir/setup.log" >&2; return 1; }
  for attempt in 1 2 3 4 5; do
    # Two neighbouring free ports: the system's own picks first; after a
    # failed start (a full outgoing range leaves ports that swtpm cannot bind
    # though we can), below that range. Bounded: no free pair fails here
    # instead of spinning.
    port=$(node -e '
      const net = require("net"), fs = require("fs");
      const take = (p) => new Promise((ok, no) => { const s = net.createServer(); s.once("error", no); s.listen(p, "127.0.0.1", () => ok(s)); });
      const shut = (s) => new Promise((ok) => s.close(ok));
      let low = 32768;
      try { low = Number(fs.readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/)[0]) || low; } catch {}
      const own = Number(process.argv[1]) === 1 ? 100 : 0;
      (async () => {
        for (let i = 0; i < 600; i++) {
          let a;
          try { a = await take(i < own ? 0 : 1024 + Math.floor(Math.random() * Math.max(1, low - 1026))); } catch { continue; }
          const p = a.address().port;
          if (p >= 65535) { await shut(a); continue; }
          try { const b = await take(p + 1); await shut(a); await shut(b); console.log(p); return; } catch { await shut(a); }
        }
        process.exit(1);
      })();' "$attempt") || continue
    vw_spawn "$dir/swtpm.log" swtpm socket --tpm2 --tpmstate dir="$dir" \
      --server type=tcp,port="$port",bindaddr=127.0.0.1 --ctrl type=tcp,port=$((port + 1)),bindaddr=127.0.0.1 \
      --flags not-need-init,startup-clear
    local pid=$VW_LAST
    if vw_wait_for 100 "the TPM simulator" bash -c 'vw() { kill -0 "$1" && (exec 3<>"/dev/tcp/127.0.0.1/$2"); }; vw "$0" "$1"' "$pid" "$port"; then
      export VANTOR_TPM_TCTI="swtpm:host=127.0.0.1,port=$port"
      return 0
    fi
  done
  cat "$dir/swtpm.log" >&2
  return 1
}
