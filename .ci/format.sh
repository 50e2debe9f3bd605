#!/usr/bin/env bash
# Every tracked C++ file is formatted as .clang-format says; `./run format`
# mends what this finds.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -d '' files < <(git ls-files -z -- '*.h' '*.cpp')
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "format check: the files above are not formatted; run ./run format" >&2
    exit 1
fi
echo "format check: ${#files[@]} files formatted"
