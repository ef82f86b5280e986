#!/bin/sh
# Stands in for a worker that accepts the script and leaves descendants holding its output: one
# in its process group, one that left it. With "exit" it dies at once; otherwise it reads the
# next request and ends without an answer.
read -r line
echo '{"ok":true}'
/bin/sleep 30 &
/usr/bin/setsid /bin/sleep 4 &
if [ "$1" = exit ]; then exit 1; fi
read -r line
exit 0
