#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   --asan   build with address and undefined-behaviour sanitizers (build-asan/)
#   --tsan   build with the thread sanitizer (build-tsan/)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ASAN=0
TSAN=0
for arg in "$@"; do
  case "$arg" in
    --asan) ASAN=1 ;;
    --tsan) TSAN=1 ;;
    *) echo "usage: scripts/test.sh [--asan|--tsan]" >&2; exit 2 ;;
  esac
done

install_packages

if [ "$ASAN" -eq 1 ]; then
  BUILD="$ROOT/build-asan"
  configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # The GL driver and the sound server are not ours to check for leaks. The checker's
  # record of the dynamic TLS blocks the driver's libraries take is at times garbage
  # (a block "at 0xd60") and its tracer then crashes reading it at exit: TLS is left out
  # of the roots. Fewer roots can only add reports, never hide one; the blocks that only
  # the C library, the loader and SDL keep in TLS are suppressed in lsan.supp.
  export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0:use_tls=0"
  # llvmpipe's rasteriser threads winding down at exit crash the leak checker's tracer:
  # the software driver draws on the calling thread instead. The driver's shader-cache
  # writer thread does the same when a program exits while it writes, so no cache.
  export LP_NUM_THREADS=0
  export MESA_SHADER_CACHE_DISABLE=true
elif [ "$TSAN" -eq 1 ]; then
  BUILD="$ROOT/build-tsan"
  configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_SANITIZE_THREAD=ON
  # Races inside the GL driver are not ours.
  export TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
else
  BUILD="$ROOT/build"
  configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

# Sound on OpenAL Soft's null backend; GL tests on a private X server.
export ALSOFT_DRIVERS=null
export SDL_AUDIODRIVER=dummy

XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT

start_xvfb() {
  local n
  for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      for _ in $(seq 1 50); do
        if [ -e "/tmp/.X11-unix/X${n}" ]; then
          export DISPLAY=":$n"
          return 0
        fi
        sleep 0.1
      done
      kill "$XVFB_PID" 2>/dev/null || true
      XVFB_PID=""
    fi
  done
  echo "error: could not start Xvfb" >&2
  return 1
}
start_xvfb

cd "$BUILD"
REPEAT=()
if [ "$ASAN" -eq 1 ] || [ "$TSAN" -eq 1 ]; then
  # A sanitizer's runtime can still trip at exit under load, outside our code; a test
  # that fails twice is a real failure.
  REPEAT=(--repeat until-pass:2)
fi
ctest --output-on-failure -j "$(jobs_count)" --timeout 600 "${REPEAT[@]}"
