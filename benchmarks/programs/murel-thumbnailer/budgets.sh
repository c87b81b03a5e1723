#!/usr/bin/env bash
# Wall time and peak memory of murel-thumbnailer -s 256 and murel-preview on every known-fault
# picture and on the largest sound item the codec accepts, beside `cat` of the same file in
# the same run. Run by hand, not by CI:
#   benchmarks/programs/murel-thumbnailer/budgets.sh [PICTURES-FOLDER] [BUILD-FOLDER]
# PICTURES-FOLDER defaults to ../shared/repro/pictures beside the checkout; BUILD-FOLDER to
# build/. A bare .png or .jpg is wrapped into an item first (a data URL in its picture
# field). The budget of each run is 1 s and 256 MiB; "made" says whether a picture came out.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
pictures="${1:-$root/../shared/repro/pictures}"
build="${2:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for program in bin/murel-thumbnailer bin/murel-preview benchmarks/make-pictures; do
  [[ -x "$build/$program" ]] || { echo "budgets.sh: $build/$program is missing; build first (with -DMUREL_BENCHMARKS=ON)" >&2; exit 2; }
done

# The item around a bare picture.
wrap() {
  local picture="$1" item="$2" subtype=png
  [[ "$picture" == *.jpg || "$picture" == *.jpeg ]] && subtype=jpeg
  {
    printf '{"v":1,"id":"budget","name":"Budget","shader":{"name":"Budget","frag":"void main(){}"},"settings":{},"thumbnail":"data:image/%s;base64,' "$subtype"
    base64 -w0 "$picture"
    printf '"}'
  } >"$item"
}

mkdir -p "$work/items"
for file in "$pictures"/*; do
  name="$(basename "$file")"
  case "$name" in
    *.murel) cp "$file" "$work/items/$name" ;;
    *.png | *.jpg | *.jpeg) wrap "$file" "$work/items/$name.murel" ;;
  esac
done

# The largest sound item: 16 MiB holding one JPEG of the most pixels the decoder takes.
"$build/benchmarks/make-pictures" large-item "$work/items/largest-sound-item-16MiB.murel" 16777216 >&2

# One run: wall seconds (from the shell's microsecond clock; /usr/bin/time counts only
# hundredths), peak resident KiB and exit status.
measure() {
  local out="$work/time" status=0 start end
  start=$EPOCHREALTIME
  /usr/bin/time -o "$out" -f '%M' "$@" >/dev/null 2>"$work/errors" || status=$?
  end=$EPOCHREALTIME
  printf '%s %s %s\n' "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')" "$(tail -n1 "$out")" "$status"
}

printf '%-52s %-18s %8s %7s %9s %7s %5s %6s\n' file program wall-s x-cat peak-MiB x-cat made budget
over=0
for item in "$work/items"/*; do
  name="$(basename "$item")"
  read -r catWall catPeak _ < <(measure cat "$item")
  for program in thumbnailer preview; do
    rm -f "$work/out.png"
    if [[ $program == thumbnailer ]]; then
      result="$(measure "$build/bin/murel-thumbnailer" -s 256 "$item" "$work/out.png")"
      label="thumbnailer -s 256"
    else
      result="$(measure "$build/bin/murel-preview" "$item" "$work/out.png")"
      label="preview"
    fi
    read -r wall peak status <<<"$result"
    made=no
    [[ $status == 0 && -s "$work/out.png" ]] && made=yes
    verdict=ok
    if awk -v w="$wall" -v p="$peak" 'BEGIN { exit !(w > 1 || p > 256 * 1024) }'; then
      verdict=OVER
      over=1
    fi
    awk -v n="$name" -v l="$label" -v w="$wall" -v cw="$catWall" -v p="$peak" -v cp="$catPeak" -v m="$made" -v v="$verdict" 'BEGIN {
      printf "%-52s %-18s %8.3f %7.0f %9.1f %7.1f %5s %6s\n", n, l, w, w / cw, p / 1024, p / cp, m, v }'
  done
  awk -v n="$name" -v cw="$catWall" -v cp="$catPeak" 'BEGIN { printf "%-52s %-18s %8.3f %7s %9.1f %7s\n", n, "(cat)", cw, "1", cp / 1024, "1" }'
done
exit "$over"
