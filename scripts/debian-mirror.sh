#!/bin/bash
# Prints the URI of this host's own Debian entry for SUITE (default: the
# host's release), read from apt's sources in the one-line or the deb822
# format; prints nothing and fails when there is none.
#   debian-mirror.sh [SUITE]
set -u
suite="${1:-$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-bookworm}")}"
{
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v suite="$suite" '$1 == "deb" && $0 ~ (" " suite " ") {
            for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" }
             { uri = ""; suites = ""
               for (i = 1; i <= NF; i++) {
                   if ($i ~ /^URIs:/) { uri = $i; sub(/^URIs:[ \t]*/, "", uri); sub(/[ \t].*/, "", uri) }
                   if ($i ~ /^Suites:/) suites = " " $i " " }
               if (uri != "" && suites ~ (" " suite " ")) print uri }' "$f"
    done
} | head -n 1 | grep .
