# Sourced by ./run and ./test: installs what the build, the tests and the
# emulator need from Debian's packages, or says exactly what to install.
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
    openbox xdotool imagemagick          # a window manager and tools to drive and picture the windows
)

orvik_missing_packages() {
    # One query for all of them: ./run asks at every start.
    local installed p missing=()
    installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${ORVIK_PACKAGES[@]}" 2>/dev/null |
        awk '$NF == "installed" && $(NF-1) == "ok" { printf "%s ", $1 }')"
    for p in "${ORVIK_PACKAGES[@]}"; do
        [[ $installed == *" $p "* ]] || missing+=("$p")
    done
    echo "${missing[@]}"
}

orvik_install_deps() {
    local missing
    missing=$(orvik_missing_packages)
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

# Compiler launcher for CMake: ccache when it is installed, so that a second
# checkout or a clean build does not compile again what has not changed.
orvik_cmake_launcher() {
    if command -v ccache >/dev/null 2>&1; then
        echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    fi
}
