# Sourced by the checks that keep the manual pages and the completion in
# step with what the programs' --help says.

# Both print nothing when the help names nothing, which fails the check:
# a program that cannot run must not pass as one that names nothing.
nothing_named() {
    echo "FAIL: '${*##*/}' names nothing" >&2
    exit 1
}

# The subcommands that `orvik --help` lists, one a line (help included).
help_subcommands() {
    "$1" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' | grep . ||
        nothing_named "$1" --help
}

# Every option (--name or -x) that the output of the command names, one a
# line. A hyphen inside a word (run-length, Ctrl-C) is no option.
help_options() {
    "$@" | grep -oE -- '(^|[^[:alnum:]-])--?[a-z][a-z0-9-]*' | sed 's/^[^-]*//' | sort -u |
        grep . || nothing_named "$@"
}
