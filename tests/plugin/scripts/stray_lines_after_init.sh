#!/bin/sh
# Stands in for a worker that accepts a two-line script, then answers each request with a failure
# traced to a line that is no line of it, or not a number.
read -r line
echo '{"ok":true}'
for stray in 0 3 -1 '"2"' 1.5 9223372036854775807 18446744073709551615; do
  read -r line
  echo '{"ok":false,"error":"ValueError: stray","line":'"$stray"'}'
done
read -r line
