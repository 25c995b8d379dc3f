#!/usr/bin/env bash
# The monitor's costs: what `wexan-backup --monitor` spends while it waits (CPU seconds an hour,
# resident memory, how often any of its threads was woken), how late a due run starts after its
# time on the real clock, and how late a `drive` pattern starts after its drive is mounted (a
# labelled ext4 image on a loop device mounted at another place each round; root only).
#
# usage: bench/monitor.sh [--idle SECONDS] [--due-rounds N] [--mount-rounds N] [--exe EXE]
#   --idle SECONDS    how long the idle monitor is watched (default 600)
#   --due-rounds N    timed runs measured, each due at the next whole minute (default 3)
#   --mount-rounds N  mounts measured (default 5; 0 without root)
#   --exe EXE         the program to measure (default: built into WEXAN_BENCH_BUILD, build-bench)
# Needs python3; the mounts need root, losetup and mkfs.ext4.
set -euo pipefail

idle=600
due_rounds=3
mount_rounds=5
exe=
while [ $# -gt 0 ]; do
  case "$1" in
    --idle) idle=${2:?--idle needs seconds}; shift ;;
    --due-rounds) due_rounds=${2:?--due-rounds needs a number}; shift ;;
    --mount-rounds) mount_rounds=${2:?--mount-rounds needs a number}; shift ;;
    --exe) exe=${2:?--exe needs a program}; shift ;;
    -h | --help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "monitor.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
repo=$PWD
# shellcheck source=bench/bench_lib.sh
. bench/bench_lib.sh
if [ -z "$exe" ]; then
  bench_folder "${WEXAN_BENCH_BUILD:-build-bench}"
  bench_compile wexan-backup
  exe=$build/src/app/wexan-backup
fi
[ "$(id -u)" -eq 0 ] || mount_rounds=0
work=
bench_work monitor

python3 - "$exe" "$work" "$idle" "$due_rounds" "$mount_rounds" <<'EOF'
import datetime, glob, os, subprocess, sys, time

exe, work, idle, due_rounds, mount_rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
env = dict(os.environ, XDG_STATE_HOME=work + "/state", DBUS_SESSION_BUS_ADDRESS="unix:path=" + work + "/no-bus")
env.pop("DISPLAY", None)
os.makedirs(work + "/src", exist_ok=True)
open(work + "/src/a.txt", "w").write("a")
ini = work + "/wexan.ini"

def settings(to, schedule):
    os.makedirs(to, exist_ok=True)
    open(ini, "w").write(f"[1]\nName=P\nFrom={work}/src\nTo={to}\nSubFolder=True\nOverWrite=True\nFileDelete=True\n"
                         f"Schedule={schedule}\n")

def start(prefix=()):
    return subprocess.Popen([*prefix, exe, "--monitor", "--settings", ini], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)

def runs_ended():
    # The end lines of the patterns in the kept run logs.
    return sum(open(f).read().count(" ◆◆◆ End : ") for f in glob.glob(work + "/state/wexan-backup/log/*.log"))

def wait_run_end(before):
    deadline = time.time() + 60
    while time.time() < deadline and runs_ended() == before:
        time.sleep(0.05)

def wait_line(process, text):
    for line in process.stderr:
        if text in line:
            return time.time()
    raise SystemExit("monitor.sh: the monitor ended: " + text)

def stop(process):
    process.terminate()
    process.wait(timeout=60)

def threads_stat(pid):
    ticks, switches = 0, 0
    for task in glob.glob(f"/proc/{pid}/task/*"):
        fields = open(task + "/stat").read().rsplit(")", 1)[1].split()
        ticks += int(fields[11]) + int(fields[12])
        for line in open(task + "/status"):
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return ticks, switches

def status(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key + ":"):
            return line.split()[1] + " kB"

def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2

# Idle: a timed schedule twelve hours away and a drive that is not there. As root the monitor gets
# a mount namespace of its own, so that the mounts other programs of the machine make and remove
# (which wake it, as they should) do not reach it.
far = (datetime.datetime.now() + datetime.timedelta(hours=12)).strftime("%H:%M")
settings(work + "/dst", f"daily {far}, drive")
private = ("unshare", "--mount", "--propagation", "private") if os.getuid() == 0 else ()
monitor = start(private)
wait_line(monitor, "を監視します")
time.sleep(2)
ticks0, switches0 = threads_stat(monitor.pid)
time.sleep(idle)
ticks1, switches1 = threads_stat(monitor.pid)
hz = os.sysconf("SC_CLK_TCK")
threads = len(glob.glob(f"/proc/{monitor.pid}/task/*"))
print(f"idle for {idle} s: CPU {(ticks1 - ticks0) / hz * 3600 / idle:.3f} s an hour, "
      f"{switches1 - switches0} wake-ups of its {threads} threads, "
      f"resident {status(monitor.pid, 'VmRSS')} (peak {status(monitor.pid, 'VmHWM')})")
stop(monitor)

# Due runs: each at the next whole minute that is at least 5 s away.
late = []
for _ in range(due_rounds):
    now = datetime.datetime.now()
    due = (now + datetime.timedelta(seconds=65)).replace(second=0, microsecond=0)
    if (due - now).total_seconds() > 65:
        due -= datetime.timedelta(minutes=1)
    settings(work + "/dst", "daily " + due.strftime("%H:%M"))
    # A schedule new to the monitor starts from the moment it is seen: a fresh state each round.
    for state in glob.glob(work + "/state/wexan-backup/runs-*.ini"):
        os.remove(state)
    monitor = start()
    wait_line(monitor, "を監視します")
    before = runs_ended()
    started = wait_line(monitor, "を実行します")
    late.append(started - due.timestamp())
    wait_run_end(before)
    stop(monitor)
if late:
    print(f"due runs: started {median(late) * 1000:.0f} ms after their time (median of {len(late)}; "
          f"max {max(late) * 1000:.0f} ms)")

# Drive runs: the drive mounted at another place each round.
if mount_rounds > 0:
    log = open(work + "/tools.log", "w")
    run = lambda *command: subprocess.run(command, check=True, stdout=log, stderr=log)
    image = work + "/drive.img"
    run("truncate", "-s", "16M", image)
    run("mkfs.ext4", "-q", "-F", "-L", "BENCH", image)
    device = subprocess.run(["losetup", "-f", "--show", image], check=True, capture_output=True, text=True).stdout.strip()
    try:
        os.makedirs(work + "/m0", exist_ok=True)
        run("mount", device, work + "/m0")
        settings(work + "/m0/docs", "drive")
        subprocess.run([exe, "--run", "1", "--settings", ini], env=env, check=True, capture_output=True)
        run("umount", work + "/m0")
        monitor = start()
        wait_line(monitor, "を監視します")
        after = []
        for n in range(1, mount_rounds + 1):
            before = runs_ended()
            point = f"{work}/m{n}"
            os.makedirs(point, exist_ok=True)
            run("mount", device, point)
            mounted = time.time()
            after.append(wait_line(monitor, "を実行します") - mounted)
            # The run's end: its state says so.
            wait_run_end(before)
            run("umount", point)
        stop(monitor)
        print(f"drive runs: started {median(after) * 1000:.0f} ms after the mount (median of {len(after)}; "
              f"max {max(after) * 1000:.0f} ms)")
    finally:
        subprocess.run(["umount", "-l", work + "/m0"], stdout=log, stderr=log)
        for point in glob.glob(work + "/m*"):
            subprocess.run(["umount", "-l", point], stdout=log, stderr=log)
        subprocess.run(["losetup", "-d", device], stdout=log, stderr=log)
EOF
