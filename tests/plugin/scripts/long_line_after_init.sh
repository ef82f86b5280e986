#!/bin/sh
# Stands in for a worker that accepts the script, then answers with one line of 70 MB.
read -r line
echo '{"ok":true}'
read -r line
/usr/bin/head -c 70000000 /dev/zero | /usr/bin/tr '\0' x
echo
read -r line
