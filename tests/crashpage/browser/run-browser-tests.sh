#!/bin/sh
# Installs the pinned npm packages into the build tree (once per lock file), then runs the
# browser tests with node's test runner.
#   run-browser-tests.sh <source folder> <work folder in the build tree> <node> <npm>
set -eu

source_dir=$1
work_dir=$2
node=$3
npm=$4

mkdir -p "$work_dir"

if ! cmp -s "$source_dir/package-lock.json" "$work_dir/installed-package-lock.json"; then
    cp "$source_dir/package.json" "$source_dir/package-lock.json" "$work_dir/"
    timeout 300 "$npm" ci --prefix "$work_dir" --no-audit --no-fund --loglevel=error
    cp "$source_dir/package-lock.json" "$work_dir/installed-package-lock.json"
fi

export NODE_PATH="$work_dir/node_modules"
export CRASHPAGE_OUTPUT_DIR="$work_dir/output"
mkdir -p "$CRASHPAGE_OUTPUT_DIR"

exec timeout 300 "$node" --test --test-timeout=120000 "$source_dir/crashpage.test.js"
