#!/usr/bin/env bash
# Joins the module, an optional message block file and an archive into a self-extracting
# archive: make-sfx.sh MODULE ARCHIVE OUTPUT [MESSAGES]
# The block is closed with a zero (one byte, or two for a UTF-16 file that starts with FF FE)
# so its text ends before the archive; a block file without the marker line gets one.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 MODULE ARCHIVE OUTPUT [MESSAGES]" >&2; exit 2; }
module=$1 archive=$2 output=$3 messages=${4:-}
[ "$(head -c 2 "$module")" = "MZ" ] || { echo "$module: not a Windows executable" >&2; exit 1; }
[ "$(head -c 4 "$archive")" = "Zof!" ] || { echo "$archive: not an archive" >&2; exit 1; }
{
    cat "$module"
    if [ -n "$messages" ]; then
        if [ "$(head -c 2 "$messages" | od -An -tx1 | tr -d ' ')" = "fffe" ]; then
            # UTF-16: a marker line in front (a second marker further down is an ignored line).
            printf '*\0*\0*\0m\0e\0s\0s\0a\0g\0e\0s\0*\0*\0*\0\r\0\n\0'
            tail -c +3 "$messages"
            printf '\0\0'
        else
            grep -q '\*\*\*messages\*\*' "$messages" || printf '***messages***\r\n'
            cat "$messages"
            printf '\0'
        fi
    fi
    cat "$archive"
} > "$output"
