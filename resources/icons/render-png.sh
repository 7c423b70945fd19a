#!/usr/bin/env bash
# Renders the committed PNG icons from ondrel.svg (needs rsvg-convert, package librsvg2-bin).
# Run after changing ondrel.svg, and commit the result.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" ondrel.svg --output "ondrel-$size.png"
done
