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

# Each folder's README names each of its files, so that the map matches the code.
for folder in platform profile reports findings settings output history check app window; do
    for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
        [ -e "$file" ] || continue
        name=$(basename "$file")
        stem=${name%.*}
        if ! grep -qE "\`($stem|$name)\`" "$root/$folder/README.md"; then
            echo "$folder/$name: not named in $folder/README.md"
            status=1
        fi
    done
done

# The run stays a short script; its stages live in files of their own.
lines=$(wc -l < "$root/check/check_run.cpp")
if [ "$lines" -gt 400 ]; then
    echo "check/check_run.cpp: $lines lines; a capability goes into a stage of its own (check/README.md)"
    status=1
fi

# The core and the program without its window never include the toolkit.
for folder in platform profile reports findings settings output history check app; do
    if grep -nE '^#include <Q' "$root/$folder"/*.h "$root/$folder"/*.cpp; then
        echo "$folder: the window toolkit included below the window module"
        status=1
    fi
done

# A control's object name is its member's name without m_, which starts in lower case.
if grep -nE 'setObjectName\(u"[A-Z]' "$root/window"/*.cpp; then
    echo "window: an object name that is not a member's name (README, names)"
    status=1
fi

# What a run tells and asks goes through run events, and is named so.
if grep -rnE 'RunEvents& m_view|RunEvents\* m_view' "$root"/{check,output,app,window}; then
    echo "a run's events held as m_view: name them m_events"
    status=1
fi

exit $status
