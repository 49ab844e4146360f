# Sourced by the scripts that run Windows programs. wine_start sets up Wine's environment and
# makes sure one wineserver serves the whole run: it stays a minute after its last program ends.
# Programs are started through wine-run, beside this file, which tries again a start that Wine
# itself failed.
#
# Wine keeps its own Windows installation (a prefix) in ~/.cache/kib/wine, made on the first run
# (some ten seconds). With one wineserver, programs started one after another do not race the
# last one's shutdown. Nothing stops the server at the script's end: another run on the same
# prefix (a second clone, CI beside a developer) may be using it, and stopping it ends every
# program of theirs at once.
wine_start() {
  "$root/scripts/bootstrap" wine wine64
  export WINEDEBUG=-all
  export WINEPREFIX="${KIB_WINEPREFIX:-$HOME/.cache/kib/wine}"
  # No window, no .NET or browser engine to offer: the prefix needs none of them.
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
  export DISPLAY=
  mkdir -p "$WINEPREFIX"
  # Wine's background services start here, on /dev/null, so they hold no pipe of a caller's open.
  wineserver -p60 </dev/null >/dev/null 2>&1 || true  # fails only when one already runs
  "$root/scripts/lib/wine-run" cmd.exe /c exit </dev/null >/dev/null 2>&1
}
