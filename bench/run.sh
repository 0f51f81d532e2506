#!/usr/bin/env bash
# The benchmark runner: builds the current version in Release mode and the
# version tagged `baseline` beside it, makes the workloads W1..W7, runs each
# with both (the baseline once, with a time limit), checks that the result
# files are byte-identical, and prints the median wall time and peak memory
# of each workload with the ratios to the baseline, to the peers on the
# same job (scikit-learn's brute force and FAISS's flat search) and to the
# machine's limit (bench/limit_kernel). Beside the table come W9 to W11,
# exact ties, each with the index and with QEN_INDEX=off; then the scale
# series, and last QEN1 side by side with the peers (bench/peers.sh).
#
# Usage: bench/run.sh [repetitions]   (default 3; needs python3-sklearn and
# python3-faiss for the peers' columns, each left out with a line saying so
# where it is not installed, and GNU time for the memory column)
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
# W9 to W11, exact ties that no bound prunes, 100,000 examples each: one
# nominal attribute of a value of its own in every example, identical rows
# of 16 numeric attributes, and half of the rows identical. They are run
# beside the table with the index and with QEN_INDEX=off, not with the
# baseline.
[ -f "$out/distinct100k.txt" ] || "${QEN_PYTHON:-/usr/bin/python3}" "$root/bench/generate.py" \
  "$out/distinct100k.txt" 100000 --distinct
for share in 1 0.5; do
  [ -f "$out/same$share-100k.txt" ] || "${QEN_PYTHON:-/usr/bin/python3}" "$root/bench/generate.py" \
    "$out/same$share-100k.txt" 100000 --numeric 16 --nominal 0 --same $share
done
make_workload W1 "$datasets/letter.txt" "+ - - -" "+ -" 1 0 0 + - -
make_workload W2 "$datasets/letter.txt" "+ - - -" "+ -" 1 0 0 + - +
make_workload W3 "$out/letter2000.txt" "+ - - -" "+ -" 1 0 0 - + -
make_workload W4 "$datasets/breast-cancer.txt" "+ + + +" "+ +" 1 0 0 + + +
make_workload W5 "$datasets/house-votes.txt" "+ + + +" "+ +" 3 2 1 + - +
make_workload W6 "$datasets/letter.txt" "- + + +" "+ -" 1 0 0 + - -
make_workload W7 "$out/generated.txt" "+ - - -" "+ -" 1 0 0 + - -
make_workload W8 "$out/numeric100k.txt" "+ - - -" "+ -" 1 0 0 + - -
workloads="W1 W2 W3 W4 W5 W6 W7 W8"
make_workload W9 "$out/distinct100k.txt" "+ - - -" "+ -" 1 0 0 + - -
make_workload W10 "$out/same1-100k.txt" "+ - - -" "+ -" 1 0 0 + - -
make_workload W11 "$out/same0.5-100k.txt" "+ - - -" "+ -" 1 0 0 + - -
ties="W9 W10 W11"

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

# The peers (bench/sklearn_knn.py, bench/faiss_knn.py): one core means one
# BLAS and OpenMP thread too; the processor-specific OpenBLAS settings of
# some machines are left out.
python=${QEN_PYTHON:-/usr/bin/python3}
have() { "$python" -c "import numpy, $1" 2>/dev/null; }
peer() {  # module data method threads: the peer's seconds, "-" if not installed
  if have "$1"; then
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OMP_NUM_THREADS="$4" \
      OPENBLAS_NUM_THREADS="$4" "$python" "$root/bench/$1_knn.py" "$2" "$3" "$4" |
      cut -d' ' -f1
  else
    echo "-"
  fi
}
for module in sklearn faiss; do
  have $module || echo "$module skipped: $python cannot import it (Debian: python3-$module)"
done

echo
printf '%-4s %9s %9s %8s %10s %9s %9s %9s %9s %9s %8s %8s %9s %8s %s\n' work current \
  1-thread peakMB baseline cur/base skl-1 skl-all faiss-1 faiss-all cur1/pr1 cur/best \
  limit cur/lim identical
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
  s1=- sall=- f1=- fall=- r1=- rbest=-
  case $w in
    W1|W3)
      method=cv; [ $w = W3 ] && method=loo
      s1=$(peer sklearn "$dir/data.txt" $method 1)
      sall=$(peer sklearn "$dir/data.txt" $method "$(nproc)")
      f1=$(peer faiss "$dir/data.txt" $method 1)
      fall=$(peer faiss "$dir/data.txt" $method "$(nproc)");;
  esac
  # Against the fastest peer on one core, and on any number of threads.
  if [ "$s1$f1" != -- ]; then
    r1=$(python3 -c "print(f'{$one/min(float(v) for v in \"$s1 $f1\".split() if v != \"-\"):.3f}')")
    rbest=$(python3 -c "print(f'{$cur/min(float(v) for v in \"$s1 $sall $f1 $fall\".split() if v != \"-\"):.3f}')")
  fi
  # The similarity pairs the job needs, as the run counted them.
  pairs=$(sed -n 's/^pairs //p' "$dir/one-thread.txt.err")
  lim=- rlim=-
  if [ -n "$pairs" ] && [ "$pairs" != 0 ]; then
    lim=$("$out/current/limit_kernel" "$dir/data.txt" "$pairs" 2>/dev/null)
    rlim=$(python3 -c "print(f'{$cur/$lim:.2f}')")
  fi
  printf '%-4s %9s %9s %8s %10s %9s %9s %9s %9s %9s %8s %8s %9s %8s %s\n' "$w" "$cur" "$one" \
    "$(( mem / 1024 ))" "$base" "$ratio" "$s1" "$sall" "$f1" "$fall" "$r1" "$rbest" "$lim" \
    "$rlim" "$same"
done

echo
echo "== exact ties: W9 a nominal attribute of distinct values, W10 identical rows,"
echo "   W11 half of the rows identical (100,000 examples, Qen1, 10-fold), median"
echo "   of $reps runs with the index and with QEN_INDEX=off, on $(nproc) threads and on 2"
printf '%-4s %8s %8s %8s %8s %8s %8s %8s %8s %s\n' work index peakMB off peakMB \
  "index(2)" peakMB "off(2)" peakMB identical
for w in $ties; do
  dir=$out/workloads/$w
  line=$w same=yes
  for setting in "index:" "off:QEN_INDEX=off" "index2:QEN_THREADS=2" \
                 "off2:QEN_THREADS=2 QEN_INDEX=off"; do
    name=${setting%%:*}
    rm -f "$dir/$name.times"
    for r in $(seq "$reps"); do
      run "$out/current/qen" "$w" "$name.txt" "${setting#*:}" >> "$dir/$name.times"
    done
    line="$line $(cut -d' ' -f1 "$dir/$name.times" | median)"
    line="$line $(( $(cut -d' ' -f2 "$dir/$name.times" | peak) / 1024 ))"
    cmp -s <(tail -n +6 "$dir/index.txt") <(tail -n +6 "$dir/$name.txt") ||
      same=NO-$name
  done
  printf '%-4s %8s %8s %8s %8s %8s %8s %8s %8s %s\n' $line "$same"
done

# The scale series: generated data of 16 numeric attributes in 10 classes
# that overlap (spread 60: Qen2 keeps about 65 % of the training part)
# at growing sizes, each learner's time fitted as c * n^b over the sizes.
# QEN_BENCH_SCALE=0 leaves it out; QEN_BENCH_SIZES and QEN_BENCH_BIG set the
# sizes (the big one runs Qen1 only).
[ "${QEN_BENCH_SCALE:-1}" = 0 ] && exit 0
sizes=${QEN_BENCH_SIZES:-25000 50000 100000 200000}
big=${QEN_BENCH_BIG:-1000000}
cores=$(nproc)
scale=$out/scale
mkdir -p "$scale"
qen1="+ - - -" qen2="- + - -" qen3="- - + -"
# point <name> <data> <learners> <threads>: prints "seconds peakMB pairs"
point() {
  local dir=$scale/$1
  mkdir -p "$dir"
  [ -f "$dir/data.txt" ] || ln -sf "$2" "$dir/data.txt"
  config "$3" "+ -" 1 0 0 + - - > "$dir/qen.cfg"
  (cd "$dir" && rm -f set1.txt set2.txt set3.txt &&
   /usr/bin/time -f "%e %M" -o time.txt env QEN_THREADS="$4" QEN_COUNT_PAIRS=1 \
     "$out/current/qen" data.txt result.txt >/dev/null 2>err.txt &&
   echo "$(cut -d' ' -f1 time.txt) $(( $(cut -d' ' -f2 time.txt) / 1024 ))" \
     "$(sed -n 's/^pairs //p' err.txt)")
}
echo
echo "== scale series: generated, 16 numeric attributes, 10 overlapping classes (spread 60), 10-fold"
printf '%-8s %9s %6s %10s %8s %10s %8s %16s\n' learner examples KB/ex \
  "t($cores)" peakMB "t(2)" peakMB pairs
fits=""
for learner in Qen1 Qen2 Qen3; do
  case $learner in
    Qen1) list="$sizes $big" l=$qen1;;
    Qen2) list="$sizes" l=$qen2;;
    Qen3) list="25000 50000" l=$qen3;;
  esac
  xs="" ys=""
  for n in $list; do
    data=$scale/generated16-$n.txt
    [ -f "$data" ] || "$python" "$root/bench/generate.py" "$data" "$n" \
      --numeric 16 --nominal 0 --spread 60
    read -r t mem pairs <<< "$(point "$learner-$n-all" "$data" "$l" "$cores")"
    if [ "$n" = "$big" ] && [ -z "${QEN_BENCH_BIG_TWO:-}" ]; then
      t2=- mem2=-  # on 2 threads only when QEN_BENCH_BIG_TWO is set
    else
      read -r t2 mem2 _ <<< "$(point "$learner-$n-two" "$data" "$l" 2)"
    fi
    cmp -s <(tail -n +6 "$scale/$learner-$n-all/result.txt") \
      <(tail -n +6 "$scale/$learner-$n-two/result.txt" 2>/dev/null) ||
      [ "$t2" = - ] || echo "   NOT IDENTICAL between $cores and 2 threads"
    printf '%-8s %9s %6s %10s %8s %10s %8s %16s\n' "$learner" "$n" \
      "$(python3 -c "print(f'{$mem * 1048.576 / $n:.2f}')")" "$t" "$mem" \
      "$t2" "$mem2" "$pairs"
    xs="$xs $n" ys="$ys $t"
  done
  fits="$fits$learner:$(python3 -c "
import math
xs = [float(v) for v in '$xs'.split()]
ys = [float(v) for v in '$ys'.split()]
lx = [math.log(v) for v in xs]; ly = [math.log(max(v, 1e-3)) for v in ys]
mx = sum(lx) / len(lx); my = sum(ly) / len(ly)
b = sum((a - mx) * (c - my) for a, c in zip(lx, ly)) / sum((a - mx) ** 2 for a in lx)
print(f' {b:.2f}')") "
done
echo "fitted growth exponent b (time = c * n^b, $cores threads): $fits"
echo "(KB/ex: peak memory on $cores threads per example)"

echo
QEN_BENCH_BUILT=1 bash "$root/bench/peers.sh" "$reps"
