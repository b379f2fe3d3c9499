#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure_and_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

GAME="$ROOT/build/bin/torvane"
if [ ! -x "$GAME" ]; then
  echo "Built. The program (build/bin/torvane) is not built yet."
  exit 0
fi

# The program runs in a working folder laid out as it expects: data in place (copied
# afresh on every start, so edits belong in data/) with the content the build generates
# over it (build/content, laid out like data/); the log, the console font and AVI
# captures are written beside it.
WORK="$ROOT/run"
mkdir -p "$WORK"
cp -r "$ROOT/data/." "$WORK/"
if [ -d "$ROOT/build/content" ]; then
  cp -r "$ROOT/build/content/." "$WORK/"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "note: no display is set; the program needs one (try: xvfb-run scripts/run.sh)" >&2
fi

cd "$WORK"
exec "$GAME" "$@"
