#!/bin/sh
# Stands in for a worker that answers the script load, then writes something that is not JSON.
read -r line
echo '{"ok":true}'
read -r line
echo 'this is not json'
read -r line
echo '[1,2]'
read -r line
