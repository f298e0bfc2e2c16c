#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, checks it with
# lintian (no errors allowed), unpacks it into a scratch root and runs the
# programs from there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

(cd "$build" && rm -f riverdesk_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/riverdesk_*.deb)
echo "Package: $deb"
lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian found errors" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
"$root/usr/bin/riverdesk-cli" --version
"$root/usr/bin/riverdesk-sim" --version
if [ -x "$root/usr/bin/riverdesk" ]; then
    QT_QPA_PLATFORM=offscreen "$root/usr/bin/riverdesk" --help >/dev/null
    echo "riverdesk --help: ok"
fi
for page in riverdesk-cli riverdesk-sim $([ -x "$root/usr/bin/riverdesk" ] && echo riverdesk); do
    [ -s "$root/usr/share/man/man1/$page.1.gz" ] || { echo "missing man page $page" >&2; exit 1; }
done
echo "Package check passed."
