#!/usr/bin/env bash
# Checks the Windows plug-in file itself, without running it:
#   tests/windows/check_pe.sh "PATH/Tessarine x64.dll"
# A 64-bit DLL; exactly the two entry names exported, at the same address;
# imports from system DLLs only (the C++ runtime is linked in). Prints one
# PASS or FAIL line per check; the exit status is the number of failures.
set -uo pipefail
dll="$1"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
failed=0
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; failed=$((failed + 1)); }

if ! headers=$("$objdump" -p "$dll" 2>&1); then
    fail "readable PE file" "$headers"
    exit 1
fi

characteristics=$(sed -n '/^Characteristics/,/^$/p' <<<"$headers")
if grep -q '^Magic.*(PE32+)' <<<"$headers" && grep -q '^[[:space:]]*DLL$' <<<"$characteristics"; then
    pass "64-bit Windows DLL"
else
    fail "64-bit Windows DLL" "$(grep '^Magic' <<<"$headers"), $(head -1 <<<"$characteristics")"
fi

# The name table lists "[ n] name"; the address table "[ n] +base[ m] RVA".
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | sort | tr '\n' ' ')
addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$headers" | grep -o 'base\[ *[0-9]*\] *[0-9a-f]*' | awk '{print $NF}' | sort -u | wc -l)
if [ "$names" = "VSTPluginMain main " ] && [ "$addresses" -eq 1 ]; then
    pass "exports exactly VSTPluginMain and main, one function"
else
    fail "exports exactly VSTPluginMain and main, one function" "names: ${names:-none}; $addresses distinct addresses"
fi

allowed='^(kernel32|user32|gdi32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+|ole32|oleaut32|gdiplus|msimg32|advapi32|shell32|comdlg32)\.dll$'
imports=$(grep 'DLL Name:' <<<"$headers" | awk '{print $3}' | tr '\n' ' ')
foreign=$(tr ' ' '\n' <<<"$imports" | grep -v '^$' | tr 'A-Z' 'a-z' | grep -Ev "$allowed" | tr '\n' ' ')
if [ -n "$imports" ] && [ -z "$foreign" ]; then
    pass "imports only system DLLs ($imports)"
else
    fail "imports only system DLLs" "also imports ${foreign:-nothing at all}"
fi
exit "$failed"
