#!/usr/bin/env bash
# The whole `gsengine analyze` of a study as users bring it: 20000 genes x
# 1000 samples (183 MB of TSV, 6 decimals), two classes, 20 GMT sets of 16..471
# genes, the default null, all cores. Wall time as MB/s of the table's text
# and peak resident memory (/usr/bin/time) against the matrix as doubles;
# the stages' seconds from run.json. Given two builds, they take turns, so
# that other work on the machine weighs on both alike.
#
#   bench/analyze_rate.sh BUILD [OTHER_BUILD] [RUNS]
# BUILD is a build folder (holding gsengine and bench/gsengine_prepare_bench);
# the inputs are made once in ${GSENGINE_BENCH_DIR:-/tmp/gsengine-analyze-rate}.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD [OTHER_BUILD] [RUNS]" >&2; exit 2; }
builds=("$1")
runs=5
if [ $# -ge 2 ]; then
  if [[ "$2" =~ ^[0-9]+$ ]]; then runs=$2; else builds+=("$2"); runs=${3:-5}; fi
fi
for b in "${builds[@]}"; do
  [ -x "$b/gsengine" ] || { echo "$b/gsengine: not a built gsengine" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 2; }

dir=${GSENGINE_BENCH_DIR:-/tmp/gsengine-analyze-rate}
mkdir -p "$dir"
if [ "$(cat "$dir/study.txt" 2>/dev/null)" != "20000 1000 20" ]; then
  # The prepare benchmark writes the inputs (and times prepare once on them).
  "${builds[0]}/bench/gsengine_prepare_bench" "$dir" 20000 1000 20 > "$dir/prepare_bench.log"
fi
bytes=$(stat -c %s "$dir/expression.tsv")
matrix_mb=$(awk 'BEGIN { printf "%.1f", 20000 * 1000 * 8 / 1048576 }')

one_run() {
  local build=$1 out=$dir/out.$2
  rm -rf "$out"
  /usr/bin/time -f "%e %M" -o "$dir/time.$2" "$build/gsengine" analyze --expression "$dir/expression.tsv" \
    --samples "$dir/samples.tsv" --gene-sets "$dir/sets.gmt" --design two-class --class-column group \
    --out "$out" --quiet
  local stages
  stages=$(awk '/"stage_seconds"/ { on = 1 } on && /"(prepare|engine|report)"/ {
      gsub(/[",]/, ""); s[$1] = sprintf("%.3f", $2) } on && /}/ { on = 0 }
    END { print s["prepare:"], s["engine:"], s["report:"] }' "$out/run.json")
  echo "$(cat "$dir/time.$2") $stages" >> "$dir/runs.$2"
}

for k in "${!builds[@]}"; do : > "$dir/runs.$k"; done
for ((r = 0; r < runs; r++)); do
  for k in "${!builds[@]}"; do one_run "${builds[$k]}" "$k"; done
done

printf '%s genes x %s samples, %.0f MB of text, the matrix %s MB; %s runs each, medians\n\n' 20000 1000 \
  "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$matrix_mb" "$runs"
echo "| build | wall | text rate | peak | peak / (1.3 x matrix + 64 MB) | prepare / engine / report |"
echo "|---|---|---|---|---|---|"
for k in "${!builds[@]}"; do
  sort -n -k1,1 "$dir/runs.$k" | awk -v n="$runs" -v b="$bytes" -v m="$matrix_mb" -v name="${builds[$k]}" '
    { wall[NR] = $1; peak[NR] = $2; p[NR] = $3; e[NR] = $4; r[NR] = $5 }
    function median(a,   i, j, t, c) { c = 0; for (i in a) v[++c] = a[i];
      for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return v[int((c + 1) / 2)] }
    END {
      w = median(wall); pk = median(peak) / 1024
      printf "| %s | %.2f s | %.0f MB/s | %.0f MB | %.2f | %s / %s / %s s |\n", name, w, b / 1e6 / w, pk,
             pk / (1.3 * m + 64), median(p), median(e), median(r)
    }'
done
rm -rf "$dir"/out.*
