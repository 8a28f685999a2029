#!/usr/bin/env bash
# The engine's layering, with a message that names the offending include:
#  - no engine file reaches for Qt Gui or Qt Widgets;
#  - every file lives in a layer's folder;
#  - every quoted include of a layer's file names a header of that layer (its private/ folder
#    included) or a public header of a layer it may use, by its bare name: a path ("private/X.h",
#    "../store/X.h") would reach past the include folders the build gives each layer;
#  - the libraries a layer keeps to itself are included there alone: libcurl in http, libxml2
#    and minizip in reader, SQLite, OpenSSL's cipher and libsecret (with GLib) in login.
#
#   layering.sh <engine folder> <layer>=<layer it may use>,<...> ...
# (the rules come from the engine's CMakeLists.txt, which links the layers the same way)
set -u
engine=$1
shift
status=0
fail() {
  echo "$1"
  status=1
}

if grep -rnE '#include *<(qt6/)?(QtGui|QtWidgets)|#include *<Q(Widget|Application|GuiApplication|Pixmap|Image|Font|Color|Palette)>' "$engine"; then
  fail "the engine includes Qt Gui or Qt Widgets (above); it is Qt Core only"
fi

# A library private to one layer: pattern of its includes, and that layer.
private_library() {  # pattern layer name
  local hits
  hits=$(grep -rnE "#include *<$1" "$engine" | grep -v "^$engine/$2/")
  if [ -n "$hits" ]; then
    echo "$hits"
    fail "$3 is included outside $2 (above); only $2 may use it"
  fi
}
private_library 'curl/' http libcurl
private_library 'libxml/' reader libxml2
private_library '(zip\.h|unzip\.h|minizip/)' reader minizip
private_library 'sqlite3' login SQLite
private_library 'openssl/' login "OpenSSL's cipher"
private_library '(libsecret/|glib|gio/)' login libsecret

if grep -rnE '^ *# *include *"[^"]*/[^"]*"' "$engine"; then
  fail "an engine file includes a header by a path (above); name it bare, as the layers' include folders give it"
fi

declare -A allows
for rule in "$@"; do
  allows[${rule%%=*}]=${rule#*=}
done

# The layer whose public folder holds a header, or "" when none does.
owner() {
  local layer
  for layer in "${!allows[@]}"; do
    if [ -f "$engine/$layer/$1" ]; then
      echo "$layer"
      return
    fi
  done
}

while IFS= read -r file; do
  relative=${file#"$engine"/}
  layer=${relative%%/*}
  if [ "$layer" = "$relative" ] || [ -z "${allows[$layer]+set}" ]; then
    fail "$relative: not in a layer's folder (${!allows[*]}); move it into the layer it belongs to"
    continue
  fi
  IFS=, read -r -a may <<<"${allows[$layer]}"
  while IFS=: read -r line header; do
    [ -f "$engine/$layer/$header" ] || [ -f "$engine/$layer/private/$header" ] && continue
    found=$(owner "$header")
    if [ -n "$found" ] && [[ ",${allows[$layer]}," == *",$found,"* ]]; then
      continue
    fi
    if [ -n "$found" ]; then
      fail "$relative:$line includes $header of layer $found; $layer may include only ${may[*]}"
    elif [ -n "$(find "$engine" -path "*/private/$header")" ]; then
      fail "$relative:$line includes $header, private to another layer; $layer may include only ${may[*]}"
    else
      fail "$relative:$line includes $header, which no layer has"
    fi
  done < <(grep -nE '^ *# *include *"[^"]+\.h"' "$file" | sed -E 's/^([0-9]+):.*"([^"]+)".*/\1:\2/')
done < <(find "$engine" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
exit $status
