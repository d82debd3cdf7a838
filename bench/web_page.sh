#!/usr/bin/env bash
# A benchmark, run by hand: the web page in Debian's chromium against the
# native program. Prints the first screen after load, the demo installation
# in the page against the native one (target: at most 2 times), the page's
# size (target: a few MB) and memory; exits 1 when a target is missed.
# Usage: bench/web_page.sh [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
[ "${1:-}" = --runs ] && runs=$2
build=$root/build
"$root/scripts/web" --build-only
cmake --build "$build" -j "$(nproc)" --target kt-install >/dev/null
modules=$build/web-tests
mkdir -p "$modules"
cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$modules/"
(cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)
KT_WEB_TEST_MODULES=$modules exec node "$root/bench/web_page.mjs" "$build/web" "$build/kt-install" "$runs"
