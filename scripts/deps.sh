# Sourced by ./run, ./test and scripts/check-package: installs what the
# build, the tests and the emulator need from Debian's packages, or says
# exactly what to install.
ORVIK_PACKAGES=(
    g++ cmake make pkg-config            # compiler and build
    qt6-base-dev qt6-serialport-dev      # Widgets, SerialPort, Test
    qt6-svg-dev                          # SVG drawings to convert, drawn at the size asked
    qt6-image-formats-plugins            # pictures to convert: WebP, TIFF and more
    zlib1g-dev                           # the emulator unpacks console fonts
    console-setup-linux                  # 8x8 and 8x16 console fonts for the emulated panel
    fonts-dejavu-core                    # window text
    fonts-liberation2                    # a narrow sans-serif the window layouts fit
    xvfb xauth                           # looking at windows without a display
    ninja-build                          # ./run's rebuild with nothing changed takes a blink
    ccache                               # a fresh checkout's build reuses earlier compilations
    desktop-file-utils                   # the tests validate the installed desktop entry
    appstream                            # the tests validate the AppStream metainfo
    bash-completion                      # the tests complete words as an interactive shell does
    groff-base                           # the tests format the manual pages
    socat                                # joined pseudo-terminals: a serial device for the emulator's tests
    openbox xdotool imagemagick          # a window manager and tools to drive and picture the windows
    x11-utils                            # the pictures' scripts measure a window's frame
)

# What scripts/check-package needs besides: the package build and its judges.
ORVIK_PACKAGE_TOOLS=(
    build-essential                      # what every Debian package build needs
    debhelper dpkg-dev                   # dpkg-buildpackage and dh
    lintian                              # the judge of a package
    man-db                               # the manual pages are formatted as man shows them
)

# What the benchmarks need besides, not the build or the tests: real
# pictures for bench_convert_quality (install with
# `orvik_install_deps "${ORVIK_BENCH_PACKAGES[@]}"`).
ORVIK_BENCH_PACKAGES=(
    mate-backgrounds                     # photos (GPL-2+)
    adwaita-icon-theme                   # an icon
)

# Every program that ./run, ./test, the tests, scripts/ and the package build
# call, with the package it comes from (a path is a file sourced rather than
# run). Each package here must be in one of the lists above: nothing else
# installs it. Programs of Debian's essential packages (bash, sh, coreutils,
# sed, grep, tar, script, dpkg-deb...) and of required ones (awk) are on
# every system and not listed.
ORVIK_PROGRAMS=(
    # program                                    package
    g++                                          g++
    make                                         make
    cmake                                        cmake
    ctest                                        cmake
    ninja                                        ninja-build
    pkg-config                                   pkg-config
    ccache                                       ccache
    Xvfb                                         xvfb
    xvfb-run                                     xvfb
    xauth                                        xauth
    desktop-file-validate                        desktop-file-utils
    appstreamcli                                 appstream
    /usr/share/bash-completion/bash_completion   bash-completion
    groff                                        groff-base
    socat                                        socat
    openbox                                      openbox
    xdotool                                      xdotool
    import                                       imagemagick
    convert                                      imagemagick
    xwininfo                                     x11-utils
    xprop                                        x11-utils
    dpkg-buildpackage                            dpkg-dev
    dpkg-checkbuilddeps                          dpkg-dev
    dh                                           debhelper
    lintian                                      lintian
    man                                          man-db
)

# orvik_check_programs [PACKAGE...]: every program of ORVIK_PROGRAMS whose
# package is one of the given ones is on PATH (a path: is readable), and
# every package of the table is in a list above. Names each that is not,
# with its package, and fails; prints nothing when all is well. Bash alone:
# it must work where programs are missing.
orvik_check_programs() {
    local given=" $* " listed=" ${ORVIK_PACKAGES[*]} ${ORVIK_PACKAGE_TOOLS[*]} "
    local i program package problems=()
    for ((i = 0; i < ${#ORVIK_PROGRAMS[@]}; i += 2)); do
        program=${ORVIK_PROGRAMS[i]} package=${ORVIK_PROGRAMS[i + 1]}
        if [[ $listed != *" $package "* ]]; then
            problems+=("$program: its package $package is in no list of scripts/deps.sh")
        elif [[ $given == *" $package "* ]]; then
            if [[ $program == /* ]]; then
                [ -r "$program" ] || problems+=("$program is missing (package $package)")
            else
                orvik_on_path "$program" || problems+=("$program is not on PATH (package $package)")
            fi
        fi
    done
    [ ${#problems[@]} -eq 0 ] && return 0
    echo "Programs that will be called are missing:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    return 1
}

# orvik_on_path PROGRAM: whether a folder of PATH holds PROGRAM, executable.
# (type -P would need a subshell, and falls back on a file that is not.)
orvik_on_path() {
    local dir IFS=:
    for dir in $PATH; do
        [ -f "${dir:-.}/$1" ] && [ -x "${dir:-.}/$1" ] && return 0
    done
    return 1
}

# orvik_missing_packages [PACKAGE...]: those not installed, of the given
# ones or of ORVIK_PACKAGES.
orvik_missing_packages() {
    # One query for all of them: ./run asks at every start.
    local wanted=("${@:-${ORVIK_PACKAGES[@]}}")
    local installed p missing=()
    installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null |
        awk '$NF == "installed" && $(NF-1) == "ok" { printf "%s ", $1 }')"
    for p in "${wanted[@]}"; do
        [[ $installed == *" $p "* ]] || missing+=("$p")
    done
    echo "${missing[@]}"
}

# orvik_install_deps [PACKAGE...]: installs those missing, of the given
# ones or of ORVIK_PACKAGES; as another user than root, says what to run.
# Then checks that the programs of those packages are there, so that what a
# test or a build step would only find missing at its end is named before
# anything is built.
orvik_install_deps() {
    local missing
    missing=$(orvik_missing_packages "$@")
    if [ -n "$missing" ]; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "These packages are missing: $missing" >&2
            echo "Install them with:" >&2
            echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
            exit 1
        fi
        echo "Installing: $missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        # shellcheck disable=SC2086
        apt-get install -y -q --no-install-recommends $missing
    fi
    orvik_check_programs "${@:-${ORVIK_PACKAGES[@]}}" || exit 1
}

# Compiles through ccache when it is installed, so that a second checkout or
# a clean build does not compile again what has not changed: paths inside
# the checkout ($1) are hashed relative to it and the build folder is left
# out of the hash, so a checkout elsewhere finds the same entries. Sets
# ORVIK_LAUNCHER to the CMake option that names it (empty without ccache).
orvik_use_ccache() {
    ORVIK_LAUNCHER=
    if command -v ccache >/dev/null 2>&1; then
        export CCACHE_BASEDIR=$1 CCACHE_NOHASHDIR=1
        ORVIK_LAUNCHER=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    fi
}
