#!/usr/bin/env bash
# CI's check of a ctest run: every skipped test is named with its own reason and fails the run; a
# test disabled in the code is listed and does not; a run where all ran passes.
set -euo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/scripts/skipped-tests"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/skips.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="x" tests="5" failures="0" disabled="1" skipped="3">
  <testcase name="desktop.drop" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>drop: skipped: the drag source helper (desktop_drag_source) is not built
</system-out></testcase>
  <testcase name="Trash.Moves" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] Trash.Moves
a.cpp:3: Skipped
no trash on this file system

[  SKIPPED ] Trash.Moves (0 ms)
</system-out></testcase>
  <testcase name="needs.file" status="notrun"><skipped message="Required Files Missing"/>
    <system-out>Unable to find required file: /nowhere</system-out></testcase>
  <testcase name="Child.DISABLED_Part" status="disabled"><system-out>Disabled</system-out></testcase>
  <testcase name="ran" status="run"><system-out></system-out></testcase>
</testsuite>
XML
status=0
"$checker" "$work/skips.xml" > "$work/out" || status=$?
[ "$status" -eq 1 ] || { echo "exit $status with skips, not 1"; exit 1; }
for line in "skipped: desktop.drop: the drag source helper (desktop_drag_source) is not built" \
            "skipped: Trash.Moves: no trash on this file system" \
            "skipped: needs.file: Required Files Missing; Unable to find required file: /nowhere" \
            "disabled (not counted): Child.DISABLED_Part" \
            "3 of 5 tests did not run; CI counts each as a failure"; do
  grep -qxF "$line" "$work/out" || { echo "missing: $line"; cat "$work/out"; exit 1; }
done

sed -e '/status="notrun"/,/<\/testcase>/d' "$work/skips.xml" > "$work/clean.xml"
"$checker" "$work/clean.xml" > "$work/out" || { echo "a run without skips failed"; cat "$work/out"; exit 1; }

echo "<testsuite/>" > "$work/empty.xml"
status=0
"$checker" "$work/empty.xml" 2> /dev/null || status=$?
[ "$status" -eq 2 ] || { echo "a file naming no test gave $status, not 2"; exit 1; }
echo ok
