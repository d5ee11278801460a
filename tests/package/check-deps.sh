#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: check-deps.sh SOURCE_DIR
# The check of the programs that ./test, ./run and scripts/check-package
# make after their install: every package of the project's table is in a
# list that installs it; and, on a table of its own, each program of the
# given packages that is missing is named with its package.
set -uo pipefail
src=$1
. "$src/scripts/deps.sh"
status=0

# The project's own table: nothing in it that no list installs.
if ! problems=$(orvik_check_programs 2>&1); then
    echo "FAIL: scripts/deps.sh: $problems"
    status=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
touch "$work/bin/here" "$work/bin/not-executable" "$work/sourced"
chmod +x "$work/bin/here"
ORVIK_PACKAGES=(run-a run-b)
ORVIK_PACKAGE_TOOLS=(tool-a)
ORVIK_PROGRAMS=(
    here run-a
    not-executable run-a
    "$work/sourced" run-a
    gone run-b
    "$work/gone" run-b
    tool-gone tool-a
)
unlisted=(orphan nowhere)

# Each case: the packages given, + when the table has a row whose package is
# in no list, then => and the problems named, separated by |, none when the
# check passes.
cases=(
    " => "
    "run-a => not-executable is not on PATH (package run-a)"
    "run-a run-b => not-executable is not on PATH (package run-a)|gone is not on PATH (package run-b)|$work/gone is missing (package run-b)"
    "tool-a => tool-gone is not on PATH (package tool-a)"
    "unknown => "
    " + => orphan: its package nowhere is in no list of scripts/deps.sh"
    "tool-a + => tool-gone is not on PATH (package tool-a)|orphan: its package nowhere is in no list of scripts/deps.sh"
)
rows=("${ORVIK_PROGRAMS[@]}")
for case in "${cases[@]}"; do
    given=${case%%=>*} expected=${case#*=> }
    ORVIK_PROGRAMS=("${rows[@]}")
    if [[ $given == *+* ]]; then
        ORVIK_PROGRAMS+=("${unlisted[@]}")
        given=${given//+/}
    fi
    read -ra packages <<<"$given"
    got=$(PATH=$work/bin orvik_check_programs "${packages[@]}" 2>&1)
    passed=$?
    want=
    if [ -n "$expected" ]; then
        want="Programs that will be called are missing:"$'\n'"  ${expected//|/$'\n'  }"
    fi
    if [ "$got" != "$want" ] || { [ -z "$want" ] && [ $passed -ne 0 ]; } ||
        { [ -n "$want" ] && [ $passed -eq 0 ]; }; then
        echo "FAIL: the check of \"$given\" (exit $passed) says:"
        echo "$got"
        echo "expected:"
        echo "$want"
        status=1
    fi
done
exit $status
