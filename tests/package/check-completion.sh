#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: check-completion.sh ORVIK ORVIK_SIM SOURCE_DIR
# The bash completion of both programs, through bash-completion as an
# interactive shell loads it: a table of typed words and what Tab offers,
# and every subcommand and option that --help names is offered.
set -uo pipefail
orvik=$(realpath "$1") sim=$(realpath "$2") src=$(realpath "$3")
loader=/usr/share/bash-completion/bash_completion
if [ ! -r "$loader" ]; then
    echo "bash-completion is not installed (package bash-completion); not run"
    exit 77
fi
. "$(dirname "$0")/help-options.sh"
# bash-completion is written for interactive shells: no -e or -u from here on.
set +eu
. "$loader"
. "$src/completion/orvik"
. "$src/completion/orvik-sim"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files/sub" "$work/by-id"
ln -s /dev/null "$work/by-id/usb-Maker_Adapter_A1-if00-port0"
_orvik_serial_by_id=$work/by-id
cd "$work/files" || exit 1
touch a.hex b.bmp c.PNG d.jpeg e.webp f.txt g.json

# complete WORD...: what Tab offers for the last word, sorted, one a line.
complete() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local function
    function=$(builtin complete -p "$1" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

status=0
# Each case: the words typed, the last being completed (_ for a new, empty
# word), then => and exactly what is offered.
cases=(
    "orvik _ => charset clear convert help layout probe registers send show text"
    "orvik re => registers"
    "orvik -- => --help --version"
    "orvik help _ => charset clear convert layout probe registers send show text"
    "orvik layout _ => export plan send"
    "orvik layout send _ => g.json sub"
    "orvik layout export g.json --image _ => sub"
    "orvik show --layout _ => g.json sub"
    "orvik show icon --at _ => "
    "orvik registers _ => init read write"
    "orvik registers write _ => a.hex sub"
    "orvik registers read _ => a.hex sub"
    "orvik registers init _ => "
    "orvik send _ => b.bmp c.PNG d.jpeg e.webp sub"
    "orvik send --port COM2 _ => b.bmp c.PNG d.jpeg e.webp sub"
    "orvik send b.bmp _ => "
    "orvik convert _ => b.bmp c.PNG d.jpeg e.webp sub"
    "orvik convert c.PNG _ => b.bmp sub"
    "orvik probe --port _ => COM1 COM2 COM3 COM4 $work/by-id/usb-Maker_Adapter_A1-if00-port0"
    "orvik probe --port=CO => COM1 COM2 COM3 COM4"
    "orvik probe --port $work/files/s => $work/files/sub"
    "orvik probe --baud _ => 115200 19200 38400 57600 9600"
    "orvik text hi --size _ => 8x16 8x8"
    "orvik clear --fg 1 => 1 10 11 12 13 14 15"
    "orvik convert c.PNG --size _ => "
    "orvik convert c.PNG --fit _ => contain cover stretch"
    "orvik send c.PNG --convert --dither _ => diffusion none ordered"
    "orvik convert c.PNG b.bmp --registers _ => a.hex sub"
    "orvik-sim --baud _ => 115200 19200 38400 57600 9600"
    "orvik-sim --fault _ => anybaud delay: drop: nak: silent unplug: wrong:"
    "orvik-sim --registers _ => a.hex sub"
    "orvik-sim --dump _ => sub"
)
for case in "${cases[@]}"; do
    typed=${case%% => *} expected=${case#* => }
    read -ra words <<<"$typed"
    [ "${words[-1]}" = _ ] && words[-1]=
    got=$(complete "${words[@]}" | xargs)
    want=$(tr ' ' '\n' <<<"$expected" | sort | xargs)
    if [ "$got" != "$want" ]; then
        echo "FAIL: $typed<Tab> offers \"$got\", expected \"$want\""
        status=1
    fi
done

# offers WHAT EXPECTED WORD...: every line of EXPECTED is offered for WORD...
offers() {
    local what=$1 expected=$2 missing
    shift 2
    missing=$(comm -23 <(sort -u <<<"$expected") <(complete "$@"))
    if [ -n "$missing" ]; then
        echo "FAIL: $* <Tab> does not offer $what:" $missing
        status=1
    fi
}
# The long options of a help text (-h is not completed: --help is).
long_options() {
    local options
    options=$(help_options "$@") || exit 1
    grep -- '^--' <<<"$options"
}
subcommands=$(help_subcommands "$orvik") || exit 1
offers "the subcommands of orvik --help" "$subcommands" orvik ""
for subcommand in $subcommands; do
    [ "$subcommand" = help ] && continue
    options=$(long_options "$orvik" help "$subcommand") || exit 1
    offers "the options of orvik help $subcommand" "$options" orvik "$subcommand" --
done
options=$(long_options "$sim" --help) || exit 1
offers "the options of orvik-sim --help" "$options" orvik-sim --
exit $status
