#!/bin/sh
# Runs a real thumbnail service on the session bus this script was started in and asks it for
# one thumbnail: ThumbnailClient.sh TUMBLERD URI MIME-TYPE THUMBNAIL-PATH
# Exits 0 once THUMBNAIL-PATH exists, 1 (saying which step) when the service does not come, refuses
# the request or writes nothing within a minute.
tumblerd=$1 uri=$2 mime=$3 thumbnail=$4
name=org.freedesktop.thumbnails.Thumbnailer1

"$tumblerd" &
service=$!
trap 'kill $service 2>/dev/null' EXIT

# The service gives itself and the thumbnailers it starts the lowest priority; on a machine kept
# busy by other tests it would wait minutes for its turn. Where this script may (as root), they
# get its own priority back.
priority=$(nice)
keep_priority() {
    for process in $service $(pgrep -P $service); do
        for task in /proc/$process/task/*; do
            renice -n "$priority" -p "${task##*/}" > /dev/null 2>&1
        done
    done
}

# Waiting without activation: a second, activated service would race this one for the name.
tries=0
until gdbus wait --session --timeout 1 $name 2> /dev/null; do
    keep_priority
    tries=$((tries + 1))
    [ $tries -ge 60 ] && { echo "$name did not appear" >&2; exit 1; }
done
keep_priority
gdbus call --session --dest $name --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
    --method $name.Queue "['$uri']" "['$mime']" normal default 0 > /dev/null || { echo "$name refused the request" >&2; exit 1; }
tries=0
while [ ! -s "$thumbnail" ]; do
    keep_priority
    tries=$((tries + 1))
    [ $tries -gt 600 ] && { echo "no thumbnail at $thumbnail" >&2; exit 1; }
    sleep 0.1
done
exit 0
