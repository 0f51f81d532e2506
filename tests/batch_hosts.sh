#!/bin/sh
# Other machines for the tests of qen-batch: each host is an sshd of its own
# on a loopback port, in PID and mount namespaces of its own, with a fresh
# /proc, an empty home (/root) and its own /run. Killing the first process
# of a host's PID namespace ends the host with every session on it, as a
# machine that dies would. Every host also ends by itself after a time
# limit, so that nothing outlives a test that was itself killed.
#
#   batch_hosts.sh setup DIR            keys and the ssh client configuration
#   batch_hosts.sh start DIR NAME PATH  starts host NAME, whose sessions get
#                                       PATH; prints nothing, fails with the
#                                       reason on standard error
#   batch_hosts.sh kill DIR NAME        kills host NAME and its sessions
#   batch_hosts.sh freeze DIR NAME      stops every process of host NAME, so
#                                       that it no longer answers, as a
#                                       machine cut off from the network
#   batch_hosts.sh stop DIR             kills every host that was started
#
# The client configuration DIR/ssh/config names every started host, so
# "ssh -F DIR/ssh/config NAME" reaches it.
set -u

limit=${QEN_TEST_HOST_SECONDS:-120}

fail() {
  printf '%s\n' "$1" >&2
  exit 1
}

[ $# -ge 2 ] || fail "usage: batch_hosts.sh setup|start|kill|stop DIR ..."
command=$1 dir=$2
keys=$dir/ssh

# The PID of the unshare process of a host (the child of its timeout).
host_unshare() {
  [ -f "$dir/$1/pid" ] || return 1
  ps -o pid= --ppid "$(cat "$dir/$1/pid")" | tr -d ' '
}

# Whether process $1 still runs: a process that ended but was not yet
# waited for (a zombie, whose parent may reap it only after a while) does
# not.
running() {
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  case $state in Z*) return 1 ;; esac
}

kill_host() {
  [ -f "$dir/$1/pid" ] || return 0
  timeout_pid=$(cat "$dir/$1/pid")
  unshare_pid=$(host_unshare "$1")
  first=
  [ -n "$unshare_pid" ] && first=$(ps -o pid= --ppid "$unshare_pid" | tr -d ' ')
  # unshare's child (the namespace's first process) dies with it, and every
  # process of the namespace with that one.
  [ -n "$unshare_pid" ] && kill -KILL "$unshare_pid" 2>/dev/null
  kill -KILL "$timeout_pid" 2>/dev/null
  # Wait until the host no longer answers.
  tries=0
  while { running "$timeout_pid" || { [ -n "$first" ] && running "$first"; }; } &&
        [ $tries -lt 100 ]; do
    sleep 0.05; tries=$((tries + 1))
  done
  rm -f "$dir/$1/pid"
}

# Stops every process in the PID namespace of a host (twice over, for the
# processes forked while the first pass ran).
freeze_host() {
  unshare_pid=$(host_unshare "$1")
  [ -n "$unshare_pid" ] || return 1
  first=$(ps -o pid= --ppid "$unshare_pid" | tr -d ' ')
  namespace=$(readlink "/proc/$first/ns/pid") || return 1
  for pass in 1 2; do
    for process in /proc/[0-9]*; do
      [ "$(readlink "$process/ns/pid" 2>/dev/null)" = "$namespace" ] &&
        kill -STOP "${process#/proc/}" 2>/dev/null
    done
  done
  return 0
}

case $command in
  setup)
    command -v sshd >/dev/null 2>&1 || [ -x /usr/sbin/sshd ] ||
      fail "sshd is not installed (Debian: openssh-server)"
    command -v ssh-keygen >/dev/null 2>&1 || fail "ssh-keygen is missing"
    command -v unshare >/dev/null 2>&1 || fail "unshare is missing"
    mkdir -p "$keys" && chmod 700 "$keys" || exit 1
    ssh-keygen -q -t ed25519 -N '' -f "$keys/host_key" </dev/null &&
      ssh-keygen -q -t ed25519 -N '' -f "$keys/id" </dev/null ||
      fail "ssh-keygen failed"
    cp "$keys/id.pub" "$keys/authorized_keys" || exit 1
    : >"$keys/config.hosts"
    cat >"$keys/config.base" <<EOF
Host *
  User root
  IdentityFile $keys/id
  IdentitiesOnly yes
  UserKnownHostsFile /dev/null
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking no
  BatchMode yes
  LogLevel ERROR
  ControlMaster no
  ControlPath none
  KexAlgorithms curve25519-sha256
  ConnectTimeout 2
  ServerAliveInterval 1
  ServerAliveCountMax 2
EOF
    cp "$keys/config.base" "$keys/config"
    ;;
  start)
    [ $# -eq 4 ] || fail "usage: batch_hosts.sh start DIR NAME PATH"
    name=$3 path=$4
    host=$dir/$name
    mkdir -p "$host" || exit 1
    # The namespaces need root; so does an sshd that logs in as root.
    unshare --pid --fork --mount-proc --kill-child true 2>/dev/null ||
      fail "cannot make PID and mount namespaces (unshare needs root)"
    tries=0
    while :; do
      tries=$((tries + 1))
      [ $tries -le 10 ] || fail "sshd did not start: $(cat "$host/log")"
      port=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000 + 20000 ))
      cat >"$host/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $keys/host_key
AuthorizedKeysFile $keys/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
PidFile none
MaxStartups 100
MaxSessions 100
SetEnv PATH=$path
EOF
      # "timeout" keeps a process group of its own, away from the test's.
      timeout -s KILL "$limit" unshare --pid --fork --mount-proc \
        --kill-child sh -c '
          mount -t tmpfs -o mode=0700 tmpfs /root &&
          mount -t tmpfs -o mode=0755 tmpfs /run &&
          mkdir -m 0755 /run/sshd &&
          exec /usr/sbin/sshd -D -e -f "$1"' sh "$host/sshd_config" \
        </dev/null >"$host/log" 2>&1 &
      echo $! >"$host/pid"
      waited=0
      while [ $waited -lt 50 ] && kill -0 "$(cat "$host/pid")" 2>/dev/null &&
            ! grep -q "Server listening" "$host/log"; do
        sleep 0.1; waited=$((waited + 1))
      done
      grep -q "Server listening" "$host/log" && break
      kill_host "$name"
    done
    printf 'Host %s\n  HostName 127.0.0.1\n  Port %s\n' "$name" "$port" \
      >>"$keys/config.hosts"
    # The host entries come first: ssh takes the first value it finds.
    cat "$keys/config.hosts" "$keys/config.base" >"$keys/config"
    ;;
  kill)
    [ $# -eq 3 ] || fail "usage: batch_hosts.sh kill DIR NAME"
    kill_host "$3"
    ;;
  freeze)
    [ $# -eq 3 ] || fail "usage: batch_hosts.sh freeze DIR NAME"
    freeze_host "$3" || fail "no host $3"
    ;;
  stop)
    for pid_file in "$dir"/*/pid; do
      [ -f "$pid_file" ] || continue
      kill_host "$(basename "$(dirname "$pid_file")")"
    done
    ;;
  *) fail "unknown command $command" ;;
esac
