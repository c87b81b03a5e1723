#!/bin/sh
# Runs a real thumbnail service on the session bus this script was started in and asks it for
# one thumbnail: ThumbnailClient.sh TUMBLERD URI MIME-TYPE THUMBNAIL-PATH
# Exits 0 once THUMBNAIL-PATH exists, 1 when the service reported nothing within 20 s.
tumblerd=$1 uri=$2 mime=$3 thumbnail=$4
name=org.freedesktop.thumbnails.Thumbnailer1

"$tumblerd" &
service=$!
trap 'kill $service 2>/dev/null' EXIT
# Waiting without activation: a second, activated service would race this one for the name.
gdbus wait --session --timeout 10 $name || exit 1
gdbus call --session --dest $name --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
    --method $name.Queue "['$uri']" "['$mime']" normal default 0 > /dev/null || exit 1
tries=0
while [ ! -s "$thumbnail" ]; do
    tries=$((tries + 1))
    [ $tries -gt 200 ] && exit 1
    sleep 0.1
done
exit 0
