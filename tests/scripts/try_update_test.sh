#!/usr/bin/env bash
# One real run of scripts/try-update: an updater made by qwpack (a game with a Japanese title, a
# member in a subfolder with a Japanese name, a newer-only README, member names typed in UTF-8)
# tried on a game folder. The update must complete, change exactly those two files and leave a
# picture of its completion page.
#
#   try_update_test.sh UPDATE.exe QWPACK WORK-FOLDER
#
# QWPACK is the native qwpack or qwpack.exe (run through Wine).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
stub=$1 work=$3
qwpack=("$2")
case "$2" in *.exe) qwpack=("$root/scripts/wine-run" "$2") ;; esac
fail() { echo "try_update_test: $*" >&2; exit 1; }

rm -rf "$work/update" "$work/game" "$work/out"
mkdir -p "$work/update" "$work/game/データ" "$work/out"
cp932() { iconv -f UTF-8 -t CP932 | sed 's/$/\r/'; }
cp932 >"$work/update/UPDATE.INI" <<'INI'
[SETUP]
CompanyName=QWTRY
GameTitle=試験の丘
GameClass=TryMainWindow
GameDir=TryGame
UpdaterVersion=1.01
[UPDATE]
UpdateFile00=データ\背景.DAT
UpdateFile01=u,README.TXT
INI
cp932 >"$work/game/SETUP.INI" <<'INI'
[SETUP]
CompanyName=QWTRY
GameTitle=試験の丘
GameDir=TryGame
GameExe=TRY.EXE
UninstExe=UNINST.EXE
SetupBmp=SETUP1.BMP
InstallSelects=1
InstallTitle0=標準
InstallFiles0=TRY.EXE,README.TXT
Shortcuts=1
Shortcut0=試験の丘,TRY.EXE
GameClass=TryMainWindow
INI
printf 'new background' >"$work/update/bg.dat"
printf 'README 1.01\r\n' >"$work/update/README.TXT"
printf 'old background' >"$work/game/データ/背景.DAT"
printf 'README 1.00\r\n' >"$work/game/README.TXT"
printf 'MZ' >"$work/game/TRY.EXE"
touch -d '2026-11-01 12:00 UTC' "$work/game/README.TXT" "$work/game/データ/背景.DAT"

(cd "$work/update" && "${qwpack[@]}" create ../update.qw --time 134405892000000000 \
  --compress UPDATE.INI UPDATE.INI README.TXT '背景.DAT=bg.dat') || fail "create failed"
"${qwpack[@]}" make-updater "$stub" "$work/update.qw" "$work/TRY.exe" || fail "make-updater failed"

QW_TRY_PREFIX="$work/wineprefix" "$root/scripts/try-update" --click --out "$work/out" \
  "$work/TRY.exe" "$work/game" | tee "$work/try-update.log"
log=$(cat "$work/try-update.log")
grep -qx 'try-update: exit code 1 (update completed)' <<<"$log" ||
  fail "the update did not complete"
changed=$(grep -E '^  (was|now)  ' <<<"$log" | awk '{print $1, $2}' | sort)
expected=$(printf '%s\n' 'now README.TXT' 'now データ/背景.DAT' 'was README.TXT' \
  'was データ/背景.DAT' | sort)
[ "$changed" = "$expected" ] || fail "changed files: $changed"
installed="$work/wineprefix/drive_c/Games/TryGame"
cmp -s "$work/update/bg.dat" "$installed/データ/背景.DAT" || fail "背景.DAT was not written"
cmp -s "$work/update/README.TXT" "$installed/README.TXT" || fail "README.TXT was not written"
ls "$work/out"/*-completed.png >/dev/null 2>&1 || fail "no picture of the completion page"
echo "try_update_test: passed"
