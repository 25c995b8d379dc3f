#!/usr/bin/env python3
"""leftovers.py before|after ROOT: ends what the tests of one build folder started and left behind,
below the folder ROOT that every test of that build has as its temporary folder (TMPDIR).

A test killed by its timeout, or one that fails midway, may leave what it started: an sshd and an
sshfs mount, a loop device with a file system mounted from it, a FUSE daemon, a running
wexan-backup, Xvfb and a session bus. Each of them names ROOT: in its command line or its
environment (TMPDIR, inherited; HOME where a test clears the rest), as its executable, as a mount
point or as the file behind a loop device. ctest runs this before the first test of a run and after the last
(FIXTURES_SETUP and FIXTURES_CLEANUP), so whatever ended a test, nothing of it outlives the run,
and the next run starts from an empty ROOT.

What it does, in order: kills every process that names ROOT (none of its own ancestors), unmounts
every mount point below ROOT (deepest first, lazily where still busy), detaches every loop device
whose file lies below ROOT, and empties ROOT. Another test run of the same build folder that is
still going on (a second ctest at once) is left alone: its ctest is noted in ROOT while it runs,
and nothing is cleaned while another one lives. Needs root for the mounts and loop devices, as the
tests that make them do. Exit status 0, or 1 when something could not be cleaned up (it is named).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

RUNS = ".runs"  # below ROOT: one file per ctest run going on, named by its process id


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def link(path):
    try:
        return os.readlink(path)
    except OSError:
        return ""


def below(path, root):
    return path == root or path.startswith(root + "/")


def start_time(pid):
    """The start time of the process `pid` (field 22 of its stat), or None when it is gone."""
    stat = read(f"/proc/{pid}/stat")
    if not stat:
        return None
    return stat.rsplit(b")", 1)[-1].split()[19].decode()


def ancestors():
    pids = set()
    pid = os.getpid()
    while pid > 1:
        pids.add(pid)
        stat = read(f"/proc/{pid}/stat")
        if not stat:
            break
        pid = int(stat.rsplit(b")", 1)[-1].split()[1])
    return pids


def this_ctest():
    """The ctest that runs this script (its nearest ancestor that is one), or None."""
    for pid in sorted(ancestors(), reverse=True):
        if os.path.basename(link(f"/proc/{pid}/exe")) == "ctest":
            return pid
    return None


def other_runs(root, own):
    """The ctest runs of this build noted in ROOT other than `own` that still go on; forgets the
    notes of those that ended."""
    folder = os.path.join(root, RUNS)
    alive = []
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if name.isdigit() and int(name) == own:
            continue
        note = os.path.join(folder, name)
        if name.isdigit() and start_time(int(name)) == read(note).decode().strip():
            alive.append(int(name))
        else:
            os.unlink(note)
    return alive


def kill_processes(root):
    pattern = re.compile(re.escape(root.encode()) + rb"(?:/|\0|$)")
    spared = ancestors()
    killed = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in spared:
            continue
        pid = int(entry)
        names = read(f"/proc/{pid}/cmdline") + b"\0" + read(f"/proc/{pid}/environ")
        if pattern.search(names) or below(link(f"/proc/{pid}/exe"), root):
            try:
                os.kill(pid, signal.SIGKILL)
                killed.append(pid)
            except ProcessLookupError:
                pass
    deadline = time.monotonic() + 10
    while killed and time.monotonic() < deadline:
        killed = [pid for pid in killed if os.path.exists(f"/proc/{pid}") and
                  b"Z" not in read(f"/proc/{pid}/stat").rsplit(b")", 1)[-1].split()[:1]]
        time.sleep(0.05)
    return [f"process {pid} ({read(f'/proc/{pid}/comm').decode().strip()}) did not end" for pid in killed]


def mount_points(root):
    points = []
    for line in read("/proc/self/mountinfo").decode(errors="surrogateescape").splitlines():
        fields = line.split(" ")
        if len(fields) > 4:
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), fields[4])
            if below(point, root):
                points.append(point)
    return points


def unmount(root):
    failures = []
    for point in sorted(set(mount_points(root)), key=lambda p: p.count("/"), reverse=True):
        for command in (["umount", point], ["umount", "-l", point]):
            if subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                break
        else:
            failures.append(f"mount point {point} stays")
    return failures


def detach_loop_devices(root):
    failures = []
    for name in os.listdir("/sys/block"):
        backing = read(f"/sys/block/{name}/loop/backing_file").decode(errors="surrogateescape").strip()
        if backing.endswith(" (deleted)"):
            backing = backing[: -len(" (deleted)")]
        if backing and below(backing, root):
            if subprocess.run(["losetup", "-d", f"/dev/{name}"], stderr=subprocess.DEVNULL).returncode != 0:
                failures.append(f"loop device /dev/{name} ({backing}) stays attached")
    return failures


def empty(root):
    def open_up(function, path, _):
        # A folder the tests made read-only, or gave to another user without access for its owner.
        os.chmod(os.path.dirname(path), 0o700)
        if os.path.isdir(path) and not os.path.islink(path):
            os.chmod(path, 0o700)
        function(path)

    for name in os.listdir(root):
        if name == RUNS:
            continue
        path = os.path.join(root, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, onerror=open_up)
        else:
            os.unlink(path)
    return [f"{os.path.join(root, name)} stays" for name in os.listdir(root) if name != RUNS]


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("before", "after") or not os.path.isabs(sys.argv[2]):
        print("usage: leftovers.py before|after ROOT", file=sys.stderr)
        return 2
    when, root = sys.argv[1], os.path.normpath(sys.argv[2])
    os.makedirs(os.path.join(root, RUNS), exist_ok=True)
    # Every user the tests run programs as may make its own temporary folders here, as in /tmp.
    os.chmod(root, 0o1777)
    own = this_ctest()
    others = other_runs(root, own)
    if others:
        print(f"another test run of this build goes on (ctest {', '.join(map(str, others))}): "
              "its leftovers are left to it")
    else:
        failures = kill_processes(root) + unmount(root)
        failures += detach_loop_devices(root) + unmount(root) + empty(root)
        for failure in failures:
            print(f"leftover: {failure}", file=sys.stderr)
        if failures:
            return 1
    note = os.path.join(root, RUNS, str(own)) if own is not None else None
    if note and when == "before":
        with open(note, "w") as f:
            f.write(start_time(own) + "\n")
    elif note and os.path.exists(note):
        os.unlink(note)
    return 0


if __name__ == "__main__":
    sys.exit(main())
