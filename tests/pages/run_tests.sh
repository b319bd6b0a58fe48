#!/usr/bin/env bash
# Runs the page tests: installs the locked node packages into a build-tree copy of this
# folder and runs node's test runner there.
#   run_tests.sh <page server> <chromium> <work folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$3"
mkdir -p "$work"
cp "$here"/package.json "$here"/package-lock.json "$work"/
cp -r "$here"/*.mjs "$here"/fixtures "$work"/
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.velmora-lock" 2>/dev/null; then
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.velmora-lock"
fi
cd "$work"
export PAGE_SERVER="$1" CHROMIUM="$2" PAGES_DIR="$here/../../app/pages"
exec node --test --test-concurrency=4 ./*.test.mjs
