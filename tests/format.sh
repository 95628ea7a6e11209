#!/usr/bin/env bash
# Holds the tree to its .clang-format: prints the files clang-format would
# change; exits 1 if there is one, 77 (skipped) without clang-format.
#   format.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
command -v clang-format >/dev/null || { echo "no clang-format"; exit 77; }
unformatted=()
while IFS= read -r file; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -- '*.h' '*.cpp')
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} file(s) not as .clang-format has them: clang-format -i FILE"
  exit 1
fi
echo "every source file follows .clang-format"
