# Shared by run.sh and test.sh: install the stack, configure and build.
# shellcheck shell=bash
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages of the whole stack (build tools, libraries, test display, fonts).
PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libsdl2-dev libgl-dev libgl1-mesa-dri
  liblua5.4-dev libode-dev libfftw3-dev libminizip-dev zlib1g-dev
  libopenal-dev libalut-dev libfreetype-dev libstb-dev libpng-dev libjpeg62-turbo-dev libvorbis-dev libasio-dev fonts-dejavu-core
  googletest libgtest-dev
  pgn-extract sjeng
  xvfb xauth
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "error: need root (or sudo) to run: $*" >&2
    return 1
  fi
}

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
}

jobs_count() {
  nproc 2>/dev/null || echo 2
}

# configure_and_build BUILD_DIR [cmake args...]
configure_and_build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$(jobs_count)"
}
