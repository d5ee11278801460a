# Sourced by ./run, ./test and scripts/check-package: installs what the
# build, the tests and the emulator need from Debian's packages, or says
# exactly what to install.
ORVIK_PACKAGES=(
    g++ cmake make pkg-config            # compiler and build
    qt6-base-dev qt6-serialport-dev      # Widgets, SerialPort, Test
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
    openbox xdotool imagemagick          # a window manager and tools to drive and picture the windows
)

# What scripts/check-package needs besides: the package build and its judges.
ORVIK_PACKAGE_TOOLS=(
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
orvik_install_deps() {
    local missing
    missing=$(orvik_missing_packages "$@")
    [ -z "$missing" ] && return 0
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
