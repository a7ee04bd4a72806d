#!/bin/bash
# Refreshes the pictures in docs/ that the README shows: builds, runs the
# end-to-end walk and the Browse case on an English Windows without a CJK
# font (every Chinese character comes from the installer's own atlas), and
# copies one picture of each page, the message dialog and the folder chooser.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
"$top/scripts/build.sh"
shots="$build/docs-screenshots"
rm -rf "$shots"
python3 "$top/tests/e2e/run_e2e.py" --build "$build" --exe "$build/TolvoUsbSetup.exe" \
        --probe "$build/tests/e2e/e2e_probe.exe" --screenshots "$shots" walk_en browse_en
pick() {  # pick CASE LABEL TARGET
    local found=("$shots/$1"/[0-9][0-9]-"$2".png)
    [ -f "${found[0]}" ] || { echo "refresh-docs: no picture $1/$2" >&2; exit 1; }
    cp "${found[0]}" "$top/docs/$3.png"
}
mkdir -p "$top/docs"
pick walk-en page0-e page0
pick walk-en page1-answered page1
pick walk-en page2-english page2-english
pick walk-en page2-chinese page2-chinese
pick walk-en page3-list page3
pick walk-en message-success message
pick browse-en chooser-deep chooser
echo "refresh-docs: docs/*.png updated"
