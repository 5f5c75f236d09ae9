#!/usr/bin/env bash
# The main job: set up, build both targets, then run the module under Wine and show what it
# found in its own file. Later this packs an example folder into an installer and runs it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/setup.sh
scripts/build.sh native release win32
echo "demo: the module is not assembled yet"
