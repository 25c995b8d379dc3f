#!/usr/bin/env bash
# Every script of the repository that needs an X server starts it through with_x_server.sh, which
# starts the command only once the display answers: xvfb-run -a starts it as soon as the server
# was launched, and a program that connects before the display is up ends with "could not connect
# to display". Fails naming each file and line that calls xvfb-run.
#
# Usage: x_server_use_test.sh REPOSITORY
set -euo pipefail

repo=${1:?usage: x_server_use_test.sh REPOSITORY}
found=0
while IFS= read -r -d '' file; do
  # A comment that names the tool is no call of it.
  if lines=$(grep -nE '^[^#]*\bxvfb-run\b' "$file"); then
    printf '%s: starts xvfb-run; use tests/support/with_x_server.sh\n%s\n' "${file#"$repo"/}" "$lines" >&2
    found=1
  fi
done < <(find "$repo/bench" "$repo/scripts" "$repo/tests" "$repo/.ci" "$repo/packaging" -type f \
  \( -name '*.sh' -o -name '*.py' -o -name '*.cmake' -o -name '*.in' -o -name 'CMakeLists.txt' -o -name run \) \
  ! -path "$repo/tests/support/x_server_use_test.sh" -print0)
exit "$found"
