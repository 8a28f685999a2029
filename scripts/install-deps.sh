#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages. Asks apt only when
# something is missing, and runs 'apt-get update' once before installing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libcurl4-openssl-dev
  ca-certificates         # the certificates https replies are checked against
  libssl-dev              # the tests' loopback TLS server and test authority
  fonts-noto-cjk          # the window's Chinese texts
  libgl1-mesa-dri         # Qt's offscreen and xcb platforms
  dpkg-dev file           # packing the .deb (dpkg-shlibdeps)
  clang-format            # the code's format, checked by a test
  chromium                # what a reader opens, checked in a real browser (tests/browser)
  epubcheck default-jre-headless  # the e-book, checked by the reference checker (a Java program)
  libxml2-dev libminizip-dev      # the e-book: the HTML parser for saved pages, the zip writer
  libsqlite3-dev libsecret-1-dev  # the login: browsers' cookie stores, the desktop keyring
  firefox-esr                     # the login read from a real Firefox's store (tests/engine)
  gnome-keyring dbus-daemon       # the login read from Chromium's keyring-kept key (tests/engine)
  nodejs                          # the blog platforms' importers the WordPress export is tested with
  "$@"
)
# Debian's npm comes apart from its nodejs; a nodejs that brings its own npm needs none.
command -v npm >/dev/null 2>&1 || packages+=(npm)

# The importers (hexo-migrator-wordpress, wordpress-export-to-markdown) from the npm registry, at
# the versions tests/importers/package-lock.json names; again only when they are not there.
importers() {
  local folder
  folder="$(cd "$(dirname "$0")/../tests/importers" && pwd)"
  if ! cmp -s "$folder/package-lock.json" "$folder/node_modules/.installed-lock.json" 2>/dev/null; then
    echo "Installing the importers' npm packages into $folder/node_modules"
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error &&
      cp package-lock.json node_modules/.installed-lock.json)
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  importers
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
importers
