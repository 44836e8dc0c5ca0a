#!/usr/bin/env bash
# Firefox's own checks of the extension (web-ext lint): no errors allowed.
#   firefox_lint.sh <source folder> <extension folder>
set -euo pipefail
web_ext="$1/.tools/npm/node_modules/.bin/web-ext"
if [ ! -x "$web_ext" ]; then
  echo "SKIP: web-ext is not installed in $1/.tools/npm (scripts/setup installs it)"
  exit 77
fi
export NO_UPDATE_NOTIFIER=1
"$web_ext" lint --source-dir "$2" --no-config-discovery --output text
