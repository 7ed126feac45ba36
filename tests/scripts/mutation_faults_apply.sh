#!/usr/bin/env bash
# Every fault of the mutation table still applies to today's sources: a fault that no longer
# applies would be listed as such in the table instead of being tried.
set -euo pipefail
root=${1:?source folder}
status=0
for patch in "$root"/tests/mutation/faults/*.patch; do
  if ! (cd "$root" && git apply --check "$patch" 2>/dev/null); then
    echo "does not apply: ${patch#"$root"/}"
    status=1
  fi
done
exit "$status"
