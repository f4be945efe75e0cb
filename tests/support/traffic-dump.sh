#!/usr/bin/env bash
# The expected traffic the tests compare, dumped and compared (see Traffic.h), to show that a move
# of tests kept every expected sequence.
#   traffic-dump.sh run BUILD_DIR OUT [SUITE...]   runs the suites (default: boards window) into OUT
#   traffic-dump.sh compare BEFORE AFTER           prints every sequence of BEFORE missing in AFTER;
#                                                  fails when there is one
set -euo pipefail

case "${1:-}" in
run)
    build=$2 out=$3
    shift 3
    suites=("$@")
    [ ${#suites[@]} -gt 0 ] || suites=(boards window)
    : >"$out"
    for suite in "${suites[@]}"; do
        HALVORN_DUMP_TRAFFIC=$(realpath "$out") "$build/tests/${suite}_tests" >/dev/null ||
            { echo "${suite}_tests failed: its dump is not complete" >&2; exit 1; }
    done
    echo "$(wc -l <"$out") sequences, $(sort -u "$out" | wc -l) distinct, in $out"
    ;;
compare)
    missing=$(comm -23 <(sort -u "$2") <(sort -u "$3"))
    if [ -n "$missing" ]; then
        printf '%s\n' "$missing"
        exit 1
    fi
    echo "every sequence of $2 is in $3"
    ;;
*)
    sed -n '2,7p' "$0"
    exit 2
    ;;
esac
