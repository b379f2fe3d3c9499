#!/usr/bin/env bash
# The run folder scripts/run.sh lays out keeps the player's settings: a second start
# keeps every value the player changed and only adds the keys the shipped file gained.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

SHIPPED="$TMP/shipped.ini"
PLAYER="$TMP/Config.ini"
printf '[Display]\nScreenWidth=800\n; a comment=with an equals sign\n[OPTIONS]\nDetail=0.50\nFastMovement=false\n' > "$SHIPPED"

# First start: the shipped file.
merge_settings "$SHIPPED" "$PLAYER"
cmp -s "$SHIPPED" "$PLAYER" || fail "a first start does not copy the shipped settings"

# The player changes options (one key in another letter case); the shipped file gains a key.
printf '[Display]\nscreenwidth=1024\n[OPTIONS]\nDetail=0.00\nFastMovement=true\n' > "$PLAYER"
printf '[Sound]\nNewKey=7\n' >> "$SHIPPED"
merge_settings "$SHIPPED" "$PLAYER"
merge_settings "$SHIPPED" "$PLAYER" # a third start adds nothing more
grep -qx 'screenwidth=1024' "$PLAYER" || fail "the player's screen width was lost"
grep -qx 'Detail=0.00' "$PLAYER" || fail "the player's detail was lost"
grep -qx 'FastMovement=true' "$PLAYER" || fail "the player's fast movement was lost"
[ "$(grep -ci '^ScreenWidth=' "$PLAYER")" = 1 ] || fail "a key the player has was added again"
[ "$(grep -c '^NewKey=7' "$PLAYER")" = 1 ] || fail "the new key was not added once"
grep -qx '\[Sound\]' "$PLAYER" || fail "the new key came without its section"
grep -q 'a comment' "$PLAYER" && fail "a comment was taken for a key"

# The whole run folder: data copied, the settings file kept.
ROOT="$TMP/root"
mkdir -p "$ROOT/data/scripts" "$ROOT/build/content/models"
cp "$SHIPPED" "$ROOT/data/Config.ini"
echo 'print(1)' > "$ROOT/data/scripts/a.lua"
echo 'mesh' > "$ROOT/build/content/models/m.pm"
WORK="$TMP/run"
mkdir -p "$WORK"
printf 'Detail=0.25\n' > "$WORK/Config.ini"
lay_out_run_folder "$WORK"
[ -f "$WORK/scripts/a.lua" ] && [ -f "$WORK/models/m.pm" ] || fail "data or content was not copied"
grep -qx 'Detail=0.25' "$WORK/Config.ini" || fail "lay_out_run_folder overwrote the settings"
grep -qx 'ScreenWidth=800' "$WORK/Config.ini" || fail "lay_out_run_folder did not add the missing keys"
echo "run folder: 1 passed, 0 failed"
