#!/usr/bin/env bash
# Every fuzz target for about 30 seconds from its seed corpus; a crash, leak,
# hang or broken property fails CI with the input left in build/fuzz/findings/.
#   bash scripts/ci-stages/20-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz.sh 30
