#!/usr/bin/env bash
# Each program holds only its own compiled-in trust: `velmora` the Mozilla roots and the
# configured story-player key, and nothing of the build's test trust; `velmora_e2e` the test
# root and the test key, and neither a Mozilla root nor the configured key.
#   check_program_trust.sh <velmora> <velmora_e2e> <trust folder> <Mozilla root .crt> <configured key>
set -euo pipefail
shipped="$1" e2e="$2" trust="$3" mozilla="$4" key="$5"
# A certificate's first line of base64 names it in the binary; the key is its own text.
test_root=$(sed -n 2p "$trust/root.crt")
mozilla_root=$(sed -n 2p "$mozilla")
test_key=$(cat "$trust/player-key.pub")
failed=0
expect() {  # expect <present|absent> <binary> <text> <what>
  if grep -q -a -F -e "$3" "$2"; then found=present; else found=absent; fi
  if [ "$found" != "$1" ]; then
    echo "FAILED: $4 is $found in $(basename "$2")" >&2
    failed=1
  fi
}
expect present "$shipped" "$mozilla_root" "a Mozilla root"
expect present "$shipped" "$key" "the configured player key"
expect absent "$shipped" "$test_root" "the test root"
expect absent "$shipped" "$test_key" "the test player key"
expect present "$e2e" "$test_root" "the test root"
expect present "$e2e" "$test_key" "the test player key"
expect absent "$e2e" "$mozilla_root" "a Mozilla root"
expect absent "$e2e" "$key" "the configured player key"
exit "$failed"
