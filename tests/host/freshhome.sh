#!/bin/sh
# Runs a command with HOME set to a new empty folder, and removes the folder when it ends, so that
# what a plug-in writes under the user's home (logs, crash reports) starts from nothing each run.
home=$(mktemp -d "${TMPDIR:-/tmp}/quorzel-home.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
HOME="$home" "$@"
