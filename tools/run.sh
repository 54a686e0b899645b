#!/usr/bin/env bash
# Builds the Win32 coordinator and starts it under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "the coordinator program is not built yet"
