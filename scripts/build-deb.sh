#!/usr/bin/env bash
# Builds the Debian package (debian/, dpkg-buildpackage) from a copy of the checkout and leaves
# ondrel_VERSION_ARCH.deb in build/deb (ONDREL_DEB_DIR), with the lintian report beside it.
# Installs what the build needs first. ONDREL_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build package

out=${ONDREL_DEB_DIR:-$root/build/deb}
jobs=${ONDREL_JOBS:-$(nproc)}
version=$(dpkg-parsechangelog -S Version)
rm -rf "$out"
src="$out/ondrel-$version"
mkdir -p "$src"
# The files of the checkout (committed or not, without what .gitignore leaves out), not its builds.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$src"
else
    tar -C "$root" --exclude=./build --exclude=./build-* -cf - . | tar -C "$src" -xf -
fi

(cd "$src" && dpkg-buildpackage -b -us -uc -j"$jobs")
rm -rf "$src"

deb=$(ls "$out"/ondrel_"$version"_*.deb)
lintian --info "$out"/ondrel_"$version"_*.changes | tee "$out/lintian.txt" || true
if grep -q "^E: " "$out/lintian.txt"; then
    echo "build-deb: lintian reports errors" >&2
    exit 1
fi
echo
echo "Package: $deb"
echo "Install: sudo apt-get install $deb"
