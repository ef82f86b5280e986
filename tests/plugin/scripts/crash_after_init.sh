#!/bin/sh
# Stands in for a worker that accepts the script, then dies on the next request.
read -r line
echo '{"ok":true}'
read -r line
echo 'first' >&2
echo 'Traceback (most recent call last):' >&2
echo '' >&2
echo 'Fatal Python error: Segmentation fault' >&2
exit 1
