#!/usr/bin/env bash
# The benchmark runner: builds the current version in Release mode and the
# version tagged `baseline` beside it, makes the workloads W1..W7, runs each
# with both (the baseline once, with a time limit), checks that the result
# files are byte-identical, and prints the median wall time and peak memory
# of each workload with the ratios to the baseline, to scikit-learn on the
# same job and to the machine's limit (bench/limit_kernel).
#
# Usage: bench/run.sh [repetitions]   (default 3; needs python3-sklearn for
# the scikit-learn columns and GNU time for the memory column)
set -euo pipefail
reps=${1:-3}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${QEN_BENCH_DIR:-$root/build-bench}
datasets=${QEN_DATASETS:-$root/tests/datasets}
limit=${QEN_BASELINE_LIMIT:-600}
mkdir -p "$out"

echo "== building the current version and the baseline"
cmake -S "$root" -B "$out/current" -DCMAKE_BUILD_TYPE=Release \
  -DQEN_BUILD_TESTS=OFF -DQEN_BENCH=ON >/dev/null
cmake --build "$out/current" -j "${QEN_BENCH_JOBS:-$(nproc)}" >/dev/null
# The tag `baseline` marks the first commit on which the whole evaluation
# worked (2a483da); the hash stands in where tags were not fetched.
baseline=$(git -C "$root" rev-parse -q --verify 'baseline^{commit}' || echo 2a483da)
if [ ! -d "$out/baseline-src" ]; then
  git -C "$root" worktree add --detach "$out/baseline-src" "$baseline" >/dev/null
fi
cmake -S "$out/baseline-src" -B "$out/baseline" -DCMAKE_BUILD_TYPE=Release \
  -DQEN_BUILD_TESTS=OFF >/dev/null
cmake --build "$out/baseline" -j "${QEN_BENCH_JOBS:-$(nproc)}" >/dev/null

echo "== making the workloads"
config() {  # learners(4) sims(2) knn stat missing cv loo details
  local l=($1) s=($2)
  local ss=-; [ "$4" != 0 ] && ss=+
  local ms=-; [ "$5" != 0 ] && ms=+
  printf 'learners Qen1 [%s] Qen2 [%s] Qen3 [%s] Qen4 [%s]\n' "${l[@]}"
  printf 'similarity standard [%s] NN [%s]\n' "${s[@]}"
  printf 'levels [90] [75]\nneighbours [%s]\n' "$3"
  printf 'statistics [%s] [%s]\nmissing [%s] [%s]\n' "$ss" "$4" "$ms" "$5"
  printf 'random splits [-] [10] [70]\ncross validation [%s] [10]\n' "$6"
  printf 'leave one out [%s]\nlisting [-]\ndetails [%s]\nconsole [-]\n' "$7" "$8"
}
make_workload() {  # name data cfg...
  local name=$1 data=$2; shift 2
  mkdir -p "$out/workloads/$name"
  cp "$data" "$out/workloads/$name/data.txt"
  config "$@" > "$out/workloads/$name/qen.cfg"
}
head -n "$(( $(grep -n '^\*\*EXAMPLES' "$datasets/letter.txt" | cut -d: -f1) + 2000 ))" \
  "$datasets/letter.txt" > "$out/letter2000.txt"
[ -f "$out/generated.txt" ] || "${QEN_PYTHON:-/usr/bin/python3}" "$root/bench/generate.py" "$out/generated.txt"
# W8, memory per example: 100,000 examples of 16 numeric attributes.
[ -f "$out/numeric100k.txt" ] || "${QEN_PYTHON:-/usr/bin/python3}" "$root/bench/generate.py" \
  "$out/numeric100k.txt" 100000 --numeric 16 --nominal 0
make_workload W1 "$datasets/letter.txt" "+ - - -" "+ -" 1 0 0 + - -
make_workload W2 "$datasets/letter.txt" "+ - - -" "+ -" 1 0 0 + - +
make_workload W3 "$out/letter2000.txt" "+ - - -" "+ -" 1 0 0 - + -
make_workload W4 "$datasets/breast-cancer.txt" "+ + + +" "+ +" 1 0 0 + + +
make_workload W5 "$datasets/house-votes.txt" "+ + + +" "+ +" 3 2 1 + - +
make_workload W6 "$datasets/letter.txt" "- + + +" "+ -" 1 0 0 + - -
make_workload W7 "$out/generated.txt" "+ - - -" "+ -" 1 0 0 + - -
make_workload W8 "$out/numeric100k.txt" "+ - - -" "+ -" 1 0 0 + - -
workloads="W1 W2 W3 W4 W5 W6 W7 W8"

# run <binary> <workload> <result name> [env]: prints "seconds peakKB"
run() {
  local binary=$1 dir=$out/workloads/$2 result=$3
  (cd "$dir" && rm -f set1.txt set2.txt set3.txt &&
   /usr/bin/time -f "%e %M" -o "$result.time" env ${4:-} "$binary" data.txt \
     "$result" >/dev/null 2>"$result.err" && cat "$result.time")
}

echo "== the baseline, once each, at most ${limit}s, all at once (kept from"
echo "   an earlier run of this script unless QEN_BASELINE_RERUN is set)"
for w in $workloads; do
  if [ -z "${QEN_BASELINE_RERUN:-}" ] && [ -f "$out/workloads/$w/baseline.time" ] &&
     [ "$(cat "$out/workloads/$w/baseline.limit" 2>/dev/null)" = "$limit" ]; then
    continue
  fi
  echo "$limit" > "$out/workloads/$w/baseline.limit"
  (cd "$out/workloads/$w" &&
   if timeout "$limit" /usr/bin/time -f "%e %M" -o baseline.time \
        "$out/baseline/qen" data.txt baseline.txt >/dev/null 2>&1; then
     :
   else
     echo "timeout" > baseline.time; rm -f baseline.txt
   fi) &
done
wait

# A baseline that finished quickly is timed again alone, on a quiet machine.
for w in $workloads; do
  t=$(cut -d' ' -f1 "$out/workloads/$w/baseline.time")
  if [ "$t" != timeout ] && [ ! -f "$out/workloads/$w/baseline.alone" ] &&
     python3 -c "import sys; sys.exit(0 if $t < 120 else 1)"; then
    (cd "$out/workloads/$w" &&
     /usr/bin/time -f "%e %M" -o baseline.time "$out/baseline/qen" data.txt \
       baseline.txt >/dev/null 2>&1 && touch baseline.alone)
  fi
done

echo "== the current version, $reps runs each"
for w in $workloads; do
  sync  # the previous workload's result files are on the disk, not in the way
  rm -f "$out/workloads/$w/current.times"
  for r in $(seq "$reps"); do run "$out/current/qen" "$w" "current.txt" >> "$out/workloads/$w/current.times"; done
  rm -f "$out/workloads/$w/one-thread.times"
  for r in $(seq "$reps"); do
    run "$out/current/qen" "$w" "one-thread.txt" "QEN_THREADS=1 QEN_COUNT_PAIRS=1" \
      >> "$out/workloads/$w/one-thread.times"
  done
done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
peak() { sort -n | tail -1; }

# scikit-learn from Debian's python3-sklearn: one core means one BLAS thread
# too; the processor-specific OpenBLAS settings of some machines are left out.
python=${QEN_PYTHON:-/usr/bin/python3}
sk() {  # workload data method jobs
  if "$python" -c "import sklearn" 2>/dev/null; then
    if [ "$4" = 1 ]; then
      env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1 \
        OMP_NUM_THREADS=1 "$python" "$root/bench/sklearn_knn.py" "$2" "$3" 1 |
        cut -d' ' -f1
    else
      env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \
        "$python" "$root/bench/sklearn_knn.py" "$2" "$3" -1 | cut -d' ' -f1
    fi
  else
    echo "-"
  fi
}

echo
printf '%-4s %9s %9s %8s %10s %9s %9s %9s %8s %8s %9s %8s %s\n' work current 1-thread peakMB baseline cur/base skl-1 skl-all cur1/sk1 cur/best limit cur/lim identical
for w in $workloads; do
  dir=$out/workloads/$w
  cur=$(cut -d' ' -f1 "$dir/current.times" | median)
  mem=$(cut -d' ' -f2 "$dir/current.times" | peak)
  one=$(cut -d' ' -f1 "$dir/one-thread.times" | median)
  base=$(cut -d' ' -f1 "$dir/baseline.time")
  same=yes
  cmp -s <(tail -n +6 "$dir/current.txt") <(tail -n +6 "$dir/one-thread.txt") || same=NO-threads
  if [ -f "$dir/baseline.txt" ]; then
    cmp -s <(tail -n +6 "$dir/current.txt") <(tail -n +6 "$dir/baseline.txt") || same=NO-baseline
    ratio=$(python3 -c "print(f'{$cur/$base:.4f}')")
  else
    same="$same(no baseline)"
    ratio="-"
  fi
  s1=- sall=- r1=- rbest=-
  case $w in
    W1) s1=$(sk $w "$dir/data.txt" cv 1); sall=$(sk $w "$dir/data.txt" cv -1);;
    W3) s1=$(sk $w "$dir/data.txt" loo 1); sall=$(sk $w "$dir/data.txt" loo -1);;
  esac
  if [ "$s1" != - ]; then
    r1=$(python3 -c "print(f'{$one/$s1:.3f}')")
    rbest=$(python3 -c "print(f'{$cur/min($s1,$sall):.3f}')")
  fi
  # The similarity pairs the job needs, as the run counted them.
  pairs=$(sed -n 's/^pairs //p' "$dir/one-thread.txt.err")
  lim=- rlim=-
  if [ -n "$pairs" ] && [ "$pairs" != 0 ]; then
    lim=$("$out/current/limit_kernel" "$dir/data.txt" "$pairs" 2>/dev/null)
    rlim=$(python3 -c "print(f'{$cur/$lim:.2f}')")
  fi
  printf '%-4s %9s %9s %8s %10s %9s %9s %9s %8s %8s %9s %8s %s\n' "$w" "$cur" "$one" \
    "$(( mem / 1024 ))" "$base" "$ratio" "$s1" "$sall" "$r1" "$rbest" "$lim" "$rlim" "$same"
done
