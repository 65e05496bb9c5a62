# Installs the Debian packages named as arguments when any is missing.
# Sourced by the other scripts; needs root (or sudo) only when it installs.
#
# Only the missing packages are installed, with what they need; nothing is
# upgraded that they do not need. The package lists are refreshed only when
# the ones on the machine cannot provide the packages, so that the new
# packages match the versions already installed wherever the lists allow. apt's and dpkg's messages go to a log file, which is shown
# when the installation fails.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/tessarine-packages.XXXXXX.log")
    echo "Installing the Debian packages ${missing[*]} (log in $log)"
    local install=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends
        --no-upgrade -o Dpkg::Use-Pty=0 -o Dpkg::Progress-Fancy=0 "${missing[@]}")
    if "${install[@]}" >"$log" 2>&1; then
        return 0
    fi
    echo "  (refreshing the package lists)"
    if "${sudo[@]}" apt-get update -q >>"$log" 2>&1 && "${install[@]}" >>"$log" 2>&1; then
        return 0
    fi
    tail -n 20 "$log" >&2
    echo "Could not install ${missing[*]}; see $log" >&2
    return 1
}

BUILD_PACKAGES=(build-essential cmake pkg-config libcairo2-dev libpng-dev libx11-dev libsndfile1-dev libebur128-dev fonts-dejavu-core lv2-dev)
TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xauth xdotool sox ardour clang libclang-rt-14-dev python3 lilv-utils liblilv-dev libsuil-dev serdi)
