# Sourced by the scripts that run Windows programs. wine_start sets up Wine's environment and
# starts one wineserver for the whole run, stopped when the script exits.
#
# Wine keeps its own Windows installation (a prefix) in ~/.cache/kib/wine, made on the first run
# (some ten seconds). With one wineserver, programs started one after another do not race the
# last one's shutdown.
wine_start() {
  "$root/scripts/bootstrap" wine wine64
  export WINEDEBUG=-all
  export WINEPREFIX="${KIB_WINEPREFIX:-$HOME/.cache/kib/wine}"
  # No window, no .NET or browser engine to offer: the prefix needs none of them.
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
  export DISPLAY=
  mkdir -p "$WINEPREFIX"
  # Wine's background services start here, on /dev/null, so they hold no pipe of a caller's open.
  wineserver -p </dev/null >/dev/null 2>&1 || true  # fails only when one already runs
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
}
