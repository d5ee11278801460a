#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: check-version.sh ORVIK ORVIK_SIM SOURCE_DIR VERSION
# The version set in the CMake project is the one both programs print, the
# one the package's changelog gives and the newest release of the metainfo.
set -euo pipefail
orvik=$1 sim=$2 src=$3 version=$4
status=0
expect() { # what, found, expected
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1 is \"$2\", expected \"$3\""
        status=1
    fi
}
expect "orvik --version" "$("$orvik" --version)" "orvik $version"
expect "orvik-sim --version" "$("$sim" --version)" "orvik-sim $version"
changelog=$(sed -n '1s/^orvik (\([^)]*\)).*/\1/p' "$src/debian/changelog")
# A Debian revision after the last hyphen is the package's, not the program's.
[[ $changelog == *-* ]] && changelog=${changelog%-*}
expect "the version in debian/changelog" "$changelog" "$version"
release=$(grep -o -m1 '<release version="[^"]*"' "$src/desktop/org.example.orvik.metainfo.xml" |
    sed 's/.*="//; s/"$//')
expect "the metainfo's newest release" "$release" "$version"
exit $status
