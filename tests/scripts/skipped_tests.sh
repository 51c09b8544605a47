#!/usr/bin/env bash
# Says which tests the last ctest run of a build skipped and why: one line per reason with the
# number of tests it skipped, the most common first, then the total. The reasons are the texts that
# the tests gave GTEST_SKIP(), as ctest's log of the run (Testing/Temporary/LastTest.log) keeps
# each test's output.
#
#   tests/scripts/skipped_tests.sh BUILD_DIRECTORY
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
if [ ! -r "$log" ]; then
  echo "no log of a test run in $1" >&2
  exit 1
fi
# A test's entry in the log starts with "N/M Test: NAME" and ends with its result. Google Test
# writes "FILE:LINE: Skipped" and then the reason, up to the line "[  SKIPPED ] NAME"; ctest notes
# a skip as "Skip regular expression found in output".
summary=$(awk '
  function finish() {
    if (in_test && skipped) {
      if (reason == "") reason = "no reason given"
      count[reason]++
      total++
    }
    in_test = 0; skipped = 0; reason = ""; reading = 0
  }
  /^[0-9]+\/[0-9]+ Test: / { finish(); in_test = 1; tests++; next }
  !in_test { next }
  reading && /^\[  SKIPPED \]/ { reading = 0; next }
  reading { reason = reason == "" ? $0 : reason " " $0; next }
  /: Skipped$/ { reading = 1; next }
  /^Skip regular expression found in output/ { skipped = 1 }
  END {
    finish()
    for (reason in count) printf "%d\t%s\n", count[reason], reason
    printf "total\t%d\t%d\n", total, tests
  }
' "$log")
# The reasons by their count, the most common first.
{ grep -v '^total' <<<"$summary" || true; } | LC_ALL=C sort -t$'\t' -k1,1nr -k2 |
  while IFS=$'\t' read -r count reason; do
    echo "skipped $count: $reason"
  done
IFS=$'\t' read -r _ total tests < <(grep '^total' <<<"$summary")
echo "skipped $total of $tests tests in all"
