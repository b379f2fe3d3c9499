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

# lay_out_run_folder WORK: the folder the program runs in. data/ is copied over it on
# every start, with the content the build generates (build/content, laid out like data/)
# over that, except the player's settings: Config.ini is copied only when the folder
# has none, and later gets only the keys it lacks (each under its section), so options
# set in the game survive. Saved games ("Saved Games/") and the log live there too.
lay_out_run_folder() {
  local work="$1" entry
  mkdir -p "$work"
  for entry in "$ROOT/data"/* "$ROOT/data"/.[!.]*; do
    [ -e "$entry" ] || continue
    [ "$(basename "$entry")" = "Config.ini" ] && continue
    cp -r "$entry" "$work/"
  done
  if [ -d "$ROOT/build/content" ]; then
    cp -r "$ROOT/build/content/." "$work/"
  fi
  merge_settings "$ROOT/data/Config.ini" "$work/Config.ini"
}

# merge_settings SHIPPED PLAYER: PLAYER becomes SHIPPED when missing; otherwise every key
# of SHIPPED that PLAYER lacks (any section, any letter case) is appended under a copy of
# its section's header. Keys PLAYER has are never touched.
merge_settings() {
  local shipped="$1" player="$2" missing
  if [ ! -f "$player" ]; then
    cp "$shipped" "$player"
    return 0
  fi
  missing="$(awk '
    function key(line) { sub(/=.*/, "", line); gsub(/[ \t\r]/, "", line); return tolower(line) }
    NR == FNR { if ($0 ~ /^[ \t]*[^;#[ \t][^=]*=/) have[key($0)] = 1; next }
    /^[ \t]*\[/ { section = $0; next }
    /^[ \t]*[^;#[ \t][^=]*=/ {
      if (!(key($0) in have)) {
        if (!(section in shown)) { print ""; print section; shown[section] = 1 }
        print
      }
    }' "$player" "$shipped")"
  if [ -n "$missing" ]; then
    printf '%s\n' "$missing" >> "$player"
  fi
}
