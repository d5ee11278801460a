# Sourced by ./run and ./test: installs what the build, the tests and the
# emulator need from Debian's packages, or says exactly what to install.
ORVIK_PACKAGES=(
    g++ cmake make pkg-config            # compiler and build
    qt6-base-dev qt6-serialport-dev      # Widgets, SerialPort, Test
    zlib1g-dev                           # the emulator unpacks console fonts
    console-setup-linux                  # 8x8 and 8x16 console fonts for the emulated panel
    fonts-dejavu-core                    # window text
    fonts-liberation2                    # a narrow sans-serif the window layouts fit
    xvfb xauth                           # looking at windows without a display
    openbox xdotool imagemagick          # driving the windows for the README's pictures
)

orvik_missing_packages() {
    local p missing=()
    for p in "${ORVIK_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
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
