# Sourced by the scripts: paths and the private Wine environment of this checkout.
QW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QW_ROOT
export QW_NATIVE_BUILD="$QW_ROOT/build/native"
export QW_WINDOWS_BUILD="$QW_ROOT/build/windows"
# Release, without the sanitizers: the studio's qwpack and the benchmarks (scripts/build-release).
export QW_RELEASE_BUILD="$QW_ROOT/build/native-release"
# Every run uses this checkout's own prefix, never the user's.
export WINEPREFIX="${QW_WINEPREFIX:-$QW_ROOT/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A real ja_JP.UTF-8 locale gives Wine code page 932 and carries Japanese names across intact;
# en_US.UTF-8 gives code page 1252, the second locale of the tests. When the system lacks either,
# both come from build/locale (scripts/setup makes them there): with LOCPATH set, the C library
# looks for locales there only.
export QW_LOCPATH="$QW_ROOT/build/locale"
qw_locales=$(locale -a 2>/dev/null || true)
for qw_locale in ja_JP en_US; do
  grep -qi "^$qw_locale\.utf-\?8\$" <<<"$qw_locales" || export LOCPATH="$QW_LOCPATH"
done
unset qw_locales qw_locale
# QW_LOCALE (default ja_JP.UTF-8) is the locale of the programs run here; bash itself would
# complain that it cannot load it: it only reaches the programs it runs.
{ export LC_ALL="${QW_LOCALE:-ja_JP.UTF-8}"; } 2>/dev/null
