#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (CMake's QEN_FUZZ) and runs
# each for the given number of seconds (default 30), with seed corpora made
# from the test fixtures and the bundled data sets. Usage: fuzz/run.sh [seconds]
# QEN_FUZZ_DIR: where the targets, corpora and findings go (build-fuzz);
# QEN_FUZZ_JOBS: how many compilers run at once (all processors).
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${QEN_FUZZ_DIR:-$root/build-fuzz}
jobs=${QEN_FUZZ_JOBS:-$(nproc)}
mkdir -p "$out"
targets="config data_file run convert report statistics engine"
# The targets that run qen make their working directories in $TMPDIR: this
# run gives them a private one and removes it however the run ends.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qen-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export TMPDIR=$scratch
# The targets are CMake targets of a clang build with QEN_FUZZ on, which
# instruments every library for coverage.
cmake -S "$root" -B "$out/build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEN_FUZZ=ON -DQEN_BUILD_TESTS=OFF >/dev/null
cmake --build "$out/build" -j "$jobs" --target $(printf '%s_fuzzer ' $targets) >/dev/null

# Seed corpora.
datasets="$root/tests/datasets"
for target in $targets; do mkdir -p "$out/corpus/$target"; done
n=0
for dir in "$root"/tests/golden/*/ "$root/examples/"; do
  n=$((n + 1))
  cp "$dir/qen.cfg" "$out/corpus/config/seed$n"
  for data in "$dir"/*.txt; do
    case "$data" in */expected.txt) continue ;; esac
    cp "$data" "$out/corpus/data_file/seed$n-$(basename "$data")"
    if [ "$(wc -c < "$data")" -lt 8000 ]; then
      { cat "$dir/qen.cfg"; printf '\0'; cat "$data"; } > "$out/corpus/run/seed$n"
    fi
  done
done
if [ -d "$datasets" ]; then
  for data in "$datasets"/*.txt; do
    [ "$(wc -c < "$data")" -lt 200000 ] && cp "$data" "$out/corpus/data_file/"
  done
fi

for csv in "$root"/tests/datasets/*.csv; do
  [ "$(wc -c < "$csv")" -lt 20000 ] && cp "$csv" "$out/corpus/convert/"
done
printf '%s\n' '% weather' '@relation weather' \
  "@attribute 'out look' {sunny, 'over cast', rainy}" \
  '@attribute temp real' '@attribute humid integer' '@attribute id string' \
  '@attribute play {yes,no}' '@data' "sunny,85.5,85,'a b',no" \
  "'over cast',?,90,x,yes" 'rainy,70,96,"q\"t",yes' \
  > "$out/corpus/convert/weather.arff"

# Descriptions of runs (every byte string is one): 64 equal bytes each.
for byte in 00 2a 5b ff; do
  printf "\\x$byte%.0s" {1..64} > "$out/corpus/statistics/seed-$byte"
done

for result in "$root"/tests/golden/*/expected.txt; do
  cp "$result" "$out/corpus/report/$(basename "$(dirname "$result")").txt"
done
# Accuracies of two evaluations, "|"-separated: of many digits, out of
# range, and in range.
printf '%s' '12345678901234567890.00|100.00|0.00|50.00|99999999999999999999999.99|100.01|-0.00|33.33' \
  > "$out/corpus/report/accuracies-long"
printf '%s' '100.00|0.00|50.00|66.67|100.00|100.00|0.00|66.67' \
  > "$out/corpus/report/accuracies"

status=0
for target in $targets; do
  mkdir -p "$out/found/$target"
  echo "== $target: ${seconds}s"
  (cd "$out/found/$target" &&
   "$out/build/${target}_fuzzer" -max_total_time="$seconds" -max_len=8192 \
     -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
     "$out/corpus/$target" 2>&1 | tail -n 12) || status=1
done
exit $status
