#!/usr/bin/env bash
# Wall time and peak memory of murel-thumbnailer at the freedesktop sizes (128, 256, 512, 1024)
# and at the largest size it takes, and of murel-preview, on every known-fault picture, on the
# costliest picture of each kind the decoders still take, on photographs whose shorter side
# rounds up when fitted (they take one more eighth of DCT scale than their longer side needs)
# and on the largest sound item the codec accepts, beside `cat` of the same file in the same
# run; the photographs also beside libjpeg alone decoding them at the scale of their longer
# side ("bare decode"), the least a decode for that size can cost. Run by hand, not by CI:
#   benchmarks/programs/murel-thumbnailer/budgets.sh PICTURES-FOLDER [BUILD-FOLDER]
#   RUNS=3 benchmarks/programs/murel-thumbnailer/budgets.sh ...   the worst of three runs
# PICTURES-FOLDER holds the known-fault pictures to measure besides the generated ones (.png,
# .jpg and .murel files; an empty folder measures the generated ones alone); BUILD-FOLDER
# defaults to build/. A bare .png or .jpg is wrapped into an item first (a data URL in its
# picture field). The budget of each run is 1 s and 256 MiB; "made" says whether a picture
# came out.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
usage="usage: budgets.sh PICTURES-FOLDER [BUILD-FOLDER]
PICTURES-FOLDER: a folder of pictures to measure besides the generated ones (.png, .jpg, .murel),
such as the known-fault reproducers; an empty folder measures the generated pictures alone"
[[ $# -ge 1 && $# -le 2 ]] || { echo "$usage" >&2; exit 2; }
pictures="$1"
[[ -d "$pictures" ]] || { echo "budgets.sh: no folder $pictures" >&2; echo "$usage" >&2; exit 2; }
build="${2:-$root/build}"
runs="${RUNS:-1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for program in bin/murel-thumbnailer bin/murel-preview benchmarks/make-pictures; do
  [[ -x "$build/$program" ]] || { echo "budgets.sh: $build/$program is missing; build first (with -DMUREL_BENCHMARKS=ON)" >&2; exit 2; }
done

# The largest size the thumbnailer takes, as its help says it ("SIZE ... 1 to N").
largest="$("$build/bin/murel-thumbnailer" --help | sed -n 's/.*SIZE.* 1 to \([0-9]*\).*/\1/p' | head -n1)"
[[ -n "$largest" ]] || { echo "budgets.sh: murel-thumbnailer --help names no largest size" >&2; exit 2; }
sizes=(128 256 512 1024)
[[ " ${sizes[*]} " == *" $largest "* ]] || sizes+=("$largest")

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

# The costliest pictures the bounds let through, and the largest sound item: 16 MiB holding
# one JPEG of the most pixels the decoder takes.
"$build/benchmarks/make-pictures" bounds "$work/items" >&2
"$build/benchmarks/make-pictures" large-item "$work/items/largest-sound-item-16MiB.murel" 16777216 >&2
"$build/benchmarks/make-pictures" scale-shapes "$work/items" >&2

# One run: wall seconds (from the shell's microsecond clock; /usr/bin/time counts only
# hundredths), peak resident KiB, exit status and CPU seconds (user and system). On a shared,
# loaded machine the wall time grows with the load; the CPU time much less.
measure() {
  local out="$work/time" status=0 start end
  start=$EPOCHREALTIME
  /usr/bin/time -o "$out" -f '%M %U %S' "$@" >/dev/null 2>"$work/errors" || status=$?
  end=$EPOCHREALTIME
  read -r peakKiB user system < <(tail -n1 "$out")
  printf '%s %s %s %s\n' "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')" "$peakKiB" "$status" "$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')"
}

# What each row runs: a label and the command after the program's path.
labels=()
commands=()
for size in "${sizes[@]}"; do
  labels+=("thumbnailer -s $size")
  commands+=("$build/bin/murel-thumbnailer -s $size")
done
labels+=("preview")
commands+=("$build/bin/murel-preview")
# The bare decodes beside the photographs of scale-shapes; the preview decodes for 1280.
bareSizes=("${sizes[@]}")
[[ " ${bareSizes[*]} " == *" 1280 "* ]] || bareSizes+=(1280)

printf '%-56s %-19s %8s %7s %6s %9s %7s %5s %6s\n' file program wall-s x-cat cpu-s peak-MiB x-cat made budget
over=0
for item in "$work/items"/*; do
  name="$(basename "$item")"
  # The worst of the runs for each row, the cat run beside it taken from the same run.
  catWall=0 catPeak=0
  declare -A wall=() peak=() made=() cpu=()
  for ((run = 0; run < runs; run++)); do
    read -r oneCatWall oneCatPeak _ < <(measure cat "$item")
    awk -v a="$oneCatWall" -v b="$catWall" 'BEGIN { exit !(a > b) }' && catWall=$oneCatWall
    (( oneCatPeak > catPeak )) && catPeak=$oneCatPeak
    for index in "${!labels[@]}"; do
      rm -f "$work/out.png"
      # shellcheck disable=SC2086
      read -r oneWall onePeak status oneCPU < <(measure ${commands[$index]} "$item" "$work/out.png")
      awk -v a="$oneWall" -v b="${wall[$index]:-0}" 'BEGIN { exit !(a > b) }' && wall[$index]=$oneWall
      awk -v a="$oneCPU" -v b="${cpu[$index]:--1}" 'BEGIN { exit !(a > b) }' && cpu[$index]=$oneCPU
      (( onePeak > ${peak[$index]:-0} )) && peak[$index]=$onePeak
      made[$index]=no
      [[ $status == 0 && -s "$work/out.png" ]] && made[$index]=yes
    done
  done
  for index in "${!labels[@]}"; do
    verdict=ok
    if awk -v w="${wall[$index]}" -v p="${peak[$index]}" 'BEGIN { exit !(w > 1 || p > 256 * 1024) }'; then
      verdict=OVER
      over=1
    fi
    awk -v n="$name" -v l="${labels[$index]}" -v w="${wall[$index]}" -v cw="$catWall" -v c="${cpu[$index]}" -v p="${peak[$index]}" -v cp="$catPeak" -v m="${made[$index]}" -v v="$verdict" 'BEGIN {
      printf "%-56s %-19s %8.3f %7.0f %6.2f %9.1f %7.1f %5s %6s\n", n, l, w, w / cw, c, p / 1024, p / cp, m, v }'
  done
  awk -v n="$name" -v cw="$catWall" -v cp="$catPeak" 'BEGIN { printf "%-56s %-19s %8.3f %7s %6s %9.1f %7s\n", n, "(cat)", cw, "1", "", cp / 1024, "1" }'
  if [[ "$name" == shape-* ]]; then
    for size in "${bareSizes[@]}"; do
      bareWall=0 bareCPU=0 barePeak=0
      for ((run = 0; run < runs; run++)); do
        read -r oneWall onePeak status oneCPU < <(measure "$build/benchmarks/make-pictures" bare-decode "$item" "$size")
        awk -v a="$oneWall" -v b="$bareWall" 'BEGIN { exit !(a > b) }' && bareWall=$oneWall
        awk -v a="$oneCPU" -v b="$bareCPU" 'BEGIN { exit !(a > b) }' && bareCPU=$oneCPU
        (( onePeak > barePeak )) && barePeak=$onePeak
      done
      bareMade=no
      [[ $status == 0 ]] && bareMade=yes
      awk -v n="$name" -v l="(bare decode $size)" -v w="$bareWall" -v cw="$catWall" -v c="$bareCPU" -v p="$barePeak" -v cp="$catPeak" -v m="$bareMade" 'BEGIN {
        printf "%-56s %-19s %8.3f %7.0f %6.2f %9.1f %7.1f %5s\n", n, l, w, w / cw, c, p / 1024, p / cp, m }'
    done
  fi
  unset wall peak made cpu
done
exit "$over"
