# Sourced by run.sh and test.sh: installs what is missing from Debian's apt and
# configures the build tree.

QVOX_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libsodium-dev libmd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iso-codes famfamfam-flag-png fonts-dejavu-core
  python3 clang libclang-rt-14-dev
  unzip dante-server openarena-server qstat
  imagemagick
  mariadb-server
  nlohmann-json3-dev
  desktop-file-utils shared-mime-info
)

qvox_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

qvox_install_packages() {
  local missing=()
  for p in "${QVOX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    qvox_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    qvox_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# qvox_configure <build dir> [cmake args...]
qvox_configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
