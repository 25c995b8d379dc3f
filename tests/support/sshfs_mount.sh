#!/usr/bin/env bash
# A network mount on this machine, for measuring a run over a network file system: an sshd of its
# own on 127.0.0.1 (throwaway keys in the work folder, root login by key only, no other user's
# files touched) and an sshfs mount of a folder through it.
#
#   bench/sshfs_mount.sh up WORK REMOTE MOUNT   starts the sshd (state in WORK) and mounts the
#                                               folder REMOTE on MOUNT
#   bench/sshfs_mount.sh down WORK MOUNT        unmounts and stops the sshd
#
# Needs root, openssh-server and sshfs (Debian: openssh-server sshfs).
set -euo pipefail

command=${1:-}
case "$command" in
  up)
    [ $# -eq 4 ] || { echo "usage: $0 up WORK REMOTE MOUNT" >&2; exit 2; }
    work=$2 remote=$3 mount=$4
    mkdir -p "$work" "$remote" "$mount"
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" <<<y >/dev/null
    ssh-keygen -q -t ed25519 -N '' -f "$work/user_key" <<<y >/dev/null
    cp "$work/user_key.pub" "$work/authorized_keys"
    chmod 600 "$work/authorized_keys"
    port=$((20000 + RANDOM % 20000))
    cat >"$work/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
    mkdir -p /run/sshd
    # An sshd whose mount did not come, or whose script was ended midway, does not stay behind.
    trap '[ -f "$work/sshd.pid" ] && kill "$(cat "$work/sshd.pid")" 2>/dev/null' EXIT
    trap 'exit 1' INT TERM HUP
    /usr/sbin/sshd -f "$work/sshd_config"
    echo "$port" >"$work/port"
    for _ in $(seq 50); do
      if sshfs -o "IdentityFile=$work/user_key,port=$port,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null" \
        "root@127.0.0.1:$remote" "$mount" 2>/dev/null; then
        trap - EXIT
        exit 0
      fi
      sleep 0.1
    done
    echo "sshfs did not mount" >&2
    exit 1
    ;;
  down)
    [ $# -eq 3 ] || { echo "usage: $0 down WORK MOUNT" >&2; exit 2; }
    work=$2 mount=$3
    fusermount3 -u "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
    [ -f "$work/sshd.pid" ] && kill "$(cat "$work/sshd.pid")" 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 up WORK REMOTE MOUNT | down WORK MOUNT" >&2
    exit 2
    ;;
esac
