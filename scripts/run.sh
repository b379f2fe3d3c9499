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

# The program runs in run/, laid out as it expects: data/ and the generated content
# copied afresh on every start (edits belong in data/), except the player's Config.ini,
# which is kept (new keys are added to it); the log, saved games ("Saved Games/"), the
# console font and AVI captures are written there too.
WORK="$ROOT/run"
lay_out_run_folder "$WORK"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "note: no display is set; the program needs one (try: xvfb-run scripts/run.sh)" >&2
fi

cd "$WORK"
exec "$GAME" "$@"
