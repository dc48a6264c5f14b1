#!/usr/bin/env bash
# Writes the demo's preferences file: terminal 1 on the simulator's pty, connected.
# Usage: demo-prefs.sh FILE PTY
set -euo pipefail
file=$1
pty=$2
printf '%s\r\n' \
    '[Setup]' 'State=0' 'Width=14400' 'Height=9600' 'DocCt=0' 'CommCt=1' '' \
    '[Comm_1]' 'State=0' 'Port=1' 'Connected=-1' 'Settings=9600,N,8,1' 'FKeyEn=-1' 'FGroupCt=1' \
    'FGrpName0=Demo' 'F1=Prompt'$'\x95''^M' 'F2=Status'$'\x95''pr al^M' 'F3=List'$'\x95''l^M' '' \
    '[Port Map]' "COM1=$pty" >"$file"
