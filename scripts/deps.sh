# Installs the Debian packages the build needs, only when one is missing.
# Sourced by the other scripts.

VRD_PACKAGES=(cmake ninja-build g++ pkg-config ccache lld
              libgtest-dev libgmock-dev libbenchmark-dev
              zlib1g-dev libbz2-dev libjpeg-dev nettle-dev libsqlite3-dev
              qt6-base-dev qt6-multimedia-dev libsodium-dev libcurl4-openssl-dev libzip-dev fonts-liberation2 fonts-dejavu-core
              qt6-translations-l10n)
# Only the test suite's fake mail and web servers use OpenSSL directly; the
# scripts that build the tests install them with vrd_install_deps.
VRD_TEST_PACKAGES=(libssl-dev)

vrd_install_deps() {
    local missing=()
    local p
    for p in "${VRD_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# The compiler cache, shared by every checkout of the project on this machine:
# paths under the project's folder are hashed relative to it and the working
# directory not at all, so a fresh clone (CI builds in a new folder) hits the
# objects a build of the same sources made anywhere else. The cache holds the
# Debug build with its sanitizers and the Release build of the tools side by
# side.
vrd_ccache_env() {
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    export CCACHE_BASEDIR="$(pwd)"
    export CCACHE_NOHASHDIR=1
    mkdir -p "$CCACHE_DIR"
    if ! grep -q '^max_size' "$CCACHE_DIR/ccache.conf" 2>/dev/null; then
        ccache --max-size 20G >/dev/null
    fi
}

# VRD_JOBS caps the build and test jobs on a machine other builds share.
vrd_jobs() {
    if [ -n "${VRD_JOBS:-}" ]; then echo "$VRD_JOBS"; return; fi
    nproc 2>/dev/null || echo 2
}
