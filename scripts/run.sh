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

# The program runs in a working folder laid out as it expects: data in place,
# log and captures writable.
WORK="$ROOT/run"
mkdir -p "$WORK"
cp -r "$ROOT/data/." "$WORK/"
cd "$WORK"
exec "$GAME" "$@"
