#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: check-manpages.sh ORVIK ORVIK_SIM SOURCE_DIR
# Every subcommand and every option that the programs' --help names is in
# their manual page, and groff formats both pages without a warning.
set -euo pipefail
orvik=$1 sim=$2 src=$3
. "$(dirname "$0")/help-options.sh"
status=0

# The page's text with troff's escaped hyphens and font changes plain.
plain() { sed 's/\\-/-/g; s/\\f[BIRP]//g' "$1"; }

# check PAGE HELP-COMMAND...: each option the help names is in the page.
check() {
    local page=$1 option options text
    shift
    text=$(plain "$page")
    options=$(help_options "$@") || {
        status=1
        return
    }
    for option in $options; do
        if ! grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" <<<"$text"; then
            echo "FAIL: ${page##*/} does not name $option, which '${*##*/}' names"
            status=1
        fi
    done
}

page=$src/man/orvik.1
check "$page" "$orvik" --help
subcommands=$(help_subcommands "$orvik") || exit 1
for subcommand in $subcommands; do
    if ! grep -qE "(^\.B |\\\\fB)$subcommand([^[:alnum:]-]|$)" "$page"; then
        echo "FAIL: orvik.1 does not describe the subcommand $subcommand"
        status=1
    fi
    [ "$subcommand" = help ] || check "$page" "$orvik" help "$subcommand"
done
check "$src/man/orvik-sim.1" "$sim" --help

for page in "$src"/man/*.1; do
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "FAIL: groff warns about ${page##*/}: $warnings"
        status=1
    fi
done
exit $status
