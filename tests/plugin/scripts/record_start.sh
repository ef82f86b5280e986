#!/bin/sh
# Leaves a mark in the working directory when started; for checking that nothing was started.
touch started
exec cat >/dev/null
