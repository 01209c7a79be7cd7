#!/usr/bin/env bash
# Builds the Debian packages scribbet, scribbet-gif and libscribbet-dev into
# build/packages/ (a release build installed under /usr), then checks them
# with lintian when it is there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The package checks: lintian, and desktop-file-validate for the menu entry.
for p in lintian desktop-file-utils; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$p"
  fi
done
desktop-file-validate app/desktop/scribbet.desktop

dir=build/package
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DSCRIBBET_DEBIAN=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && cpack -G DEB >/dev/null)
mkdir -p build/packages
cp "$dir"/packages/*.deb build/packages/
ls -l build/packages/*.deb
if command -v lintian >/dev/null; then
  lintian --fail-on error build/packages/*.deb
fi
