# Sourced by run.sh, test.sh and .ci/run: installs what is missing from
# Debian's apt and configures the build tree.

# What building and running qvox needs (./run.sh).
QVOX_RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libsodium-dev libmd-dev libssl-dev
  iso-codes famfamfam-flag-png qt6-translations-l10n
  desktop-file-utils shared-mime-info
  libpcap0.8 libpcap-dev
)

# What the tests, benchmarks, fuzzers and CI add (./test.sh): the test
# frameworks, the peers the tests talk to and the tools they call.
QVOX_TEST_PACKAGES=(
  ccache git python3
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  fonts-dejavu-core imagemagick unzip
  clang libclang-rt-14-dev
  dante-server openarena-server qstat mariadb-server ngircd openssl
  iputils-tracepath iproute2
  xvfb xdotool  # a display to try the program on as a user does
)

qvox_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# qvox_install_packages run|test: installs the missing packages of the run
# list, and with "test" those of the test list too.
qvox_install_packages() {
  local wanted=("${QVOX_RUN_PACKAGES[@]}")
  [ "$1" = test ] && wanted+=("${QVOX_TEST_PACKAGES[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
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
