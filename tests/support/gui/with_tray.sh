#!/bin/sh
# Runs a test program on a private X server that has a notification area (the trayer panel), so
# the tests of the tray icon click it for real. Exits with 77 (a skip for CTest) when Xvfb,
# trayer or xdotool is missing.
#
#   with_tray.sh PROGRAM [ARGUMENTS...]
for tool in xvfb-run trayer xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed" >&2; exit 77; }
done
exec xvfb-run -a -s "-screen 0 800x600x24" sh -c '
  trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
  panel=$!
  QT_QPA_PLATFORM=xcb QEV_EXPECT_TRAY=1 "$@"
  status=$?
  kill "$panel" 2>/dev/null
  exit "$status"
' with_tray "$@"
