#!/bin/sh
# Runs a real thumbnail service on the session bus this script was started in and asks it for
# one thumbnail: ThumbnailClient.sh TUMBLERD URI MIME-TYPE THUMBNAIL-PATH
# Exits 0 once THUMBNAIL-PATH exists, 1 (saying which step) when the service does not come, refuses
# the request or writes nothing; the waits are long, as a busy machine starts the service slowly.
tumblerd=$1 uri=$2 mime=$3 thumbnail=$4
name=org.freedesktop.thumbnails.Thumbnailer1

"$tumblerd" &
service=$!
trap 'kill $service 2>/dev/null' EXIT
# Waiting without activation: a second, activated service would race this one for the name.
gdbus wait --session --timeout 60 $name || { echo "$name did not appear" >&2; exit 1; }
gdbus call --session --dest $name --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
    --method $name.Queue "['$uri']" "['$mime']" normal default 0 > /dev/null || { echo "$name refused the request" >&2; exit 1; }
tries=0
while [ ! -s "$thumbnail" ]; do
    tries=$((tries + 1))
    [ $tries -gt 600 ] && { echo "no thumbnail at $thumbnail" >&2; exit 1; }
    sleep 0.1
done
exit 0
