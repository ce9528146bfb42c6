#!/usr/bin/env bash
# Every tracked C++ source must already be formatted with the committed
# .clang-format; lists each place that differs and fails if there is one.
#   bash scripts/ci-stages/10-format.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh format

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \
                            \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) -print)
fi
[ ${#files[@]} -gt 0 ] || { echo "format: no C++ files found" >&2; exit 1; }

if clang-format-14 --dry-run --Werror --style=file "${files[@]}"; then
  echo "format: ${#files[@]} files follow .clang-format"
else
  echo "format: run clang-format-14 -i on the files above" >&2
  exit 1
fi
