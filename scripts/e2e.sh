#!/usr/bin/env bash
# Whole flows in headless Chromium against the demo API server. Needs dist/
# (npm run build) and the devserver's packages; builds the UI only when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f dist/index.html ] || npm run build
[ -d devserver/node_modules ] || (cd devserver && npm ci)
exec npx vitest run --config vitest.e2e.config.ts "$@"
