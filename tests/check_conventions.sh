#!/usr/bin/env bash
# Cheap checks that the written conventions still hold, so that a new feature cannot break one
# silently. The repository's root is the argument.
set -u
root=$1
status=0

# Exit statuses are named (app/exit_status.h), never bare numbers, where the program ends.
exits=(main.cpp digest.cpp history_listing.cpp unattended_run.cpp warehouse_status.cpp baseline.cpp)
for file in "${exits[@]}"; do
    if grep -nE 'return (64|[0-9]);|return 128 *\+' "$root/app/$file"; then
        echo "app/$file: an exit status as a bare number; name it with ExitStatus (app/exit_status.h)"
        status=1
    fi
done

exit $status
