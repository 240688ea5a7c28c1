#!/bin/sh
# Installs quillo: downloads the build for this machine from the release downloads address,
# checks it against that release's SHA256SUMS and puts it into a folder on PATH.
#
#   curl -fsSL https://get.quillo.app/install.sh | sh
#   curl -fsSL https://get.quillo.app/install.sh | sh -s -- 0.0.16    (a given version)
#
# QUILLO_GET          the release downloads address (default https://get.quillo.app)
# QUILLO_INSTALL_DIR  the folder to install into (default: /usr/local/bin when it can be
#                     written, otherwise ~/.local/bin)
# Nothing is installed unless the download matches its checksum.
set -eu

fail() {
  echo "install.sh: $*" >&2
  exit 1
}

get=${QUILLO_GET:-https://get.quillo.app}
while [ "${get%/}" != "$get" ]; do get=${get%/}; done

case "$(uname -s)" in
  Linux) os=linux ;;
  Darwin) os=darwin ;;
  *) fail "there is no quillo build for $(uname -s)" ;;
esac
case "$(uname -m)" in
  x86_64 | amd64) arch=amd64 ;;
  aarch64 | arm64) arch=arm64 ;;
  *) fail "there is no quillo build for the processor $(uname -m)" ;;
esac
asset="quillo_${os}_${arch}"

if command -v curl >/dev/null 2>&1; then
  fetch() { curl -fsSL --proto '=http,https' -o "$2" "$1"; }
elif command -v wget >/dev/null 2>&1; then
  fetch() { wget -q -O "$2" "$1"; }
else
  fail "curl or wget is needed to download quillo"
fi
if command -v sha256sum >/dev/null 2>&1; then
  digest() { sha256sum "$1" | cut -d ' ' -f 1; }
elif command -v shasum >/dev/null 2>&1; then
  digest() { shasum -a 256 "$1" | cut -d ' ' -f 1; }
else
  fail "sha256sum or shasum is needed to check the download"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillo-install.XXXXXX")
staged=""
trap 'rm -rf "$tmp"; if [ -n "$staged" ]; then rm -f "$staged"; fi' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

version=${1:-}
if [ -z "$version" ]; then
  fetch "$get/latest" "$tmp/latest" || fail "could not look up the latest version at $get/latest"
  version=$(head -c 64 "$tmp/latest" | tr -d '[:space:]')
fi
version=${version#v}
echo "$version" | grep -Eq '^[0-9]+\.[0-9]+\.[0-9]+$' || fail "\"$version\" is not a version"

fetch "$get/$version/SHA256SUMS" "$tmp/SHA256SUMS" || fail "version $version is not published"
# Lines are "<hex> <name>" or "<hex> *<name>"; the last line naming this build counts.
want=$(awk -v name="$asset" '{ n = $2; sub(/^\*/, "", n); if (n == name) sum = tolower($1) }
  END { print sum }' "$tmp/SHA256SUMS")
[ -n "$want" ] || fail "version $version has no build for $os/$arch"

fetch "$get/$version/$asset" "$tmp/quillo" || fail "could not download $get/$version/$asset"
got=$(digest "$tmp/quillo")
[ "$got" = "$want" ] ||
  fail "the download does not match SHA256SUMS (got $got, want $want); nothing was installed"

dir=${QUILLO_INSTALL_DIR:-}
if [ -z "$dir" ]; then
  if [ -w /usr/local/bin ]; then dir=/usr/local/bin; else dir="$HOME/.local/bin"; fi
fi
mkdir -p "$dir" || fail "could not create $dir"
chmod 0755 "$tmp/quillo"
# Copied beside the target first and renamed over it, so a running quillo is never half-written.
staged="$dir/.quillo-install.$$"
cp "$tmp/quillo" "$staged" 2>/dev/null || fail "no permission to write in $dir"
mv -f "$staged" "$dir/quillo" || fail "could not install into $dir"
staged=""

echo "quillo $version installed as $dir/quillo"
case ":$PATH:" in
  *":$dir:"*) ;;
  *) echo "Add $dir to your PATH to run it as quillo." ;;
esac
