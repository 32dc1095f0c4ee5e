# Shared by the scripted tests that stop at their first failure (sourced, not a test itself):
# fail naming the test, a scratch folder, a small disk that fills up.

fail() {
    echo "$(basename "$0" .sh): $*" >&2
    exit 1
}

# Runs the test again in a user and mount namespace of its own, where it may mount a tmpfs
# (root mounts one where it is). Give it the test's arguments, before anything is made.
enter_mount_namespace() {
    if [ "$(id -u)" != 0 ] && [ -z "${TEST_MOUNT_NS:-}" ] && unshare -rm true 2>/dev/null; then
        TEST_MOUNT_NS=1 exec unshare -rm bash "$0" "$@"
    fi
}

# $tmp, removed at exit with the disk mounted on $full inside it.
make_tmp() {
    tmp=$(mktemp -d)
    full="$tmp/full"
    trap remove_tmp EXIT
}

remove_tmp() {
    if mountpoint -q "$full" 2>/dev/null; then umount "$full" || true; fi
    rm -rf "$tmp"
}

# A tmpfs of this size (e.g. 200k) at $full; false when none can be mounted.
mount_full() {
    mkdir -p "$full"
    mount -t tmpfs -o size="$1" tmpfs "$full" 2>/dev/null
}
