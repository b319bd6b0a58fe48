#!/usr/bin/env bash
# Runs the page tests: installs the locked node packages into a build-tree copy of this
# folder and runs node's test runner there.
#   run_tests.sh <page server> <chromium> <node> <npm> <work folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server="$1" chromium="$2" node="$3" npm="$4" work="$5"
mkdir -p "$work"
cp "$here"/package.json "$here"/package-lock.json "$work"/
cp -r "$here"/*.mjs "$here"/fixtures "$work"/
# npm's own scripts start "node" from the PATH: put the chosen one first. Its download cache
# stays in the build tree, so a test run writes nothing into the home folder.
PATH="$(dirname "$node"):$PATH"
export PATH npm_config_cache="$work/.npm-cache" npm_config_update_notifier=false
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.velmora-lock" 2>/dev/null; then
  (cd "$work" && "$npm" ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.velmora-lock"
fi
cd "$work"
export PAGE_SERVER="$server" CHROMIUM="$chromium" PAGES_DIR="$here/../../app/pages"
exec "$node" --test --test-concurrency=4 ./*.test.mjs
