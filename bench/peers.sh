#!/usr/bin/env bash
# QEN1 side by side with its peers on the same job: 10-fold cross validation
# (contiguous folds), one neighbour, details off, on letter, the generated
# 50,000 and 200,000 (16 numeric attributes, 10 overlapping classes, spread
# 60) and a DNA-like set (180 nominal attributes of 3 values, 20,000
# examples). The peers are FAISS's exact flat search (IndexFlatL2, Debian's
# python3-faiss, on whatever BLAS the system links: libopenblas0-openmp in
# place of the reference BLAS is the fair one) and scikit-learn's
# brute-force 1-NN (python3-sklearn), both on the features of
# bench/peer_data.py, timed without the reading, the features and their
# start, in their favour; a peer that is not installed gets a line saying
# so. Each of qen (QEN_THREADS), FAISS (omp_set_num_threads) and
# scikit-learn (n_jobs) runs on 1 thread, 2 and all cores, with the BLAS
# and OpenMP threads set to the same number; the repetitions are
# interleaved, and each line gives the median, the accuracy (the mean over
# the folds, which shows that the peers do the same job) and the range of
# the 1-minute load average over its runs; qen1/best divides by the
# fastest peer on at most as many threads.
#
# Usage: bench/peers.sh [repetitions]   (default 3)
# QEN_BENCH_PEERS_DATA names the data sets (letter generated50k
# generated200k dna-like20k); QEN_BENCH_PEERS_BIG=N adds Qen1 alone on
# generated data of N examples on all cores, with its start (bench/
# start_time.py) and peak memory; QEN_BENCH_KD=1 adds scikit-learn's k-d
# tree (its ties answered approximately; nominal codes read as numbers).
# bench/run.sh ends with this script.
set -euo pipefail
reps=${1:-3}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${QEN_BENCH_DIR:-$root/build-bench}
datasets=${QEN_DATASETS:-$root/tests/datasets}
python=${QEN_PYTHON:-/usr/bin/python3}
cores=$(nproc)
threads="1 2 $cores"
counts=($threads)
scale=$out/scale
peers=$out/peers
mkdir -p "$scale" "$peers"

if [ ! -x "$out/current/qen" ] || [ -z "${QEN_BENCH_BUILT:-}" ]; then
  cmake -S "$root" -B "$out/current" -DCMAKE_BUILD_TYPE=Release \
    -DQEN_BUILD_TESTS=OFF -DQEN_BENCH=ON >/dev/null
  cmake --build "$out/current" -j "${QEN_BENCH_JOBS:-$(nproc)}" >/dev/null
fi
qen=$out/current/qen

generated() {  # examples: prints the path, made once
  local data=$scale/generated16-$1.txt
  [ -f "$data" ] || "$python" "$root/bench/generate.py" "$data" "$1" \
    --numeric 16 --nominal 0 --spread 60
  echo "$data"
}
path_of() {
  case $1 in
    letter) echo "$datasets/letter.txt";;
    generated50k) generated 50000;;
    generated200k) generated 200000;;
    dna-like20k)
      [ -f "$scale/dna-like.txt" ] || "$python" "$root/bench/generate.py" \
        "$scale/dna-like.txt" 20000 --numeric 0 --nominal 180 --values 3 --classes 3
      echo "$scale/dna-like.txt";;
    *) echo "unknown data set $1" >&2; exit 2;;
  esac
}

peer_list="qen1"
if "$python" -c "import faiss, numpy" 2>/dev/null; then
  peer_list="$peer_list faiss-flat"
  echo "FAISS: $("$python" -c "import faiss; print(faiss.__version__)"), BLAS: $(
    "$python" -c "
import numpy
from threadpoolctl import threadpool_info
print(', '.join(i.get('filepath', '?') for i in threadpool_info() if i['user_api'] == 'blas') or 'unknown')" 2>/dev/null || echo unknown)"
else
  echo "FAISS skipped: $python cannot import faiss (Debian: python3-faiss)"
fi
if "$python" -c "import sklearn, numpy" 2>/dev/null; then
  peer_list="$peer_list sklearn-brute"
  [ -n "${QEN_BENCH_KD:-}" ] && peer_list="$peer_list sklearn-kd"
else
  echo "scikit-learn skipped: $python cannot import sklearn (Debian: python3-sklearn)"
fi

config() {  # console: Qen1, 10-fold, one neighbour, details off
  printf '%s\n' 'learners Qen1 [+] Qen2 [-] Qen3 [-] Qen4 [-]' \
    'similarity standard [+] NN [-]' 'levels [90] [75]' 'neighbours [1]' \
    'statistics [-] [0]' 'missing [-] [0]' 'random splits [-] [10] [70]' \
    'cross validation [+] [10]' 'leave one out [-]' 'listing [-]' \
    'details [-]' "console [$1]"
}
load() { cut -d' ' -f1 /proc/loadavg; }
# one <peer> <data> <threads>: prints "seconds accuracy"
one() {
  local peer=$1 data=$2 t=$3
  local blas=(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OMP_NUM_THREADS="$t"
              OPENBLAS_NUM_THREADS="$t")
  case $peer in
    qen1)
      local dir=$peers/$(basename "$data" .txt)-$t
      mkdir -p "$dir"
      ln -sf "$data" "$dir/data.txt"
      config - > "$dir/qen.cfg"
      (cd "$dir" && rm -f set1.txt set2.txt set3.txt &&
       /usr/bin/time -f "%e" -o time.txt env QEN_THREADS="$t" "$qen" data.txt \
         result.txt >/dev/null 2>err.txt &&
       echo "$(cat time.txt) $(sed -n 's/^Dokladnosc klasyfikowania : //p' result.txt)");;
    faiss-flat) "${blas[@]}" "$python" "$root/bench/faiss_knn.py" "$data" cv "$t";;
    sklearn-brute) "${blas[@]}" "$python" "$root/bench/sklearn_knn.py" "$data" cv "$t";;
    sklearn-kd) "${blas[@]}" "$python" "$root/bench/sklearn_knn.py" "$data" cv "$t" \
                  kd_tree codes;;
  esac
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

log=$peers/runs.log
: > "$log"
echo "== QEN1 and its peers, 10-fold, 1-NN, median of $reps interleaved runs, seconds"
echo "   (each run: $log)"
printf '%-14s %-14s %9s %9s %9s %9s %s\n' data peer "t(1)" "t(2)" "t($cores)" accuracy load
for name in ${QEN_BENCH_PEERS_DATA-letter generated50k generated200k dna-like20k}; do
  data=$(path_of "$name")
  for r in $(seq "$reps"); do
    for t in "${counts[@]}"; do
      for peer in $peer_list; do
        l=$(load)
        echo "$name $peer $t $r $(one "$peer" "$data" "$t") $l" >> "$log"
      done
    done
  done
  # The best peer at t threads: the fastest peer on at most t threads (an
  # OpenMP peer on all cores of a loaded machine can be slower than on 2).
  best=() own=()
  for peer in $peer_list; do
    line=""
    for i in "${!counts[@]}"; do
      t=${counts[$i]}
      m=$(awk -v n="$name" -v p="$peer" -v t="$t" '$1==n && $2==p && $3==t {print $5}' "$log" | median)
      line="$line $m"
      if [ "$peer" = qen1 ]; then
        own[$i]=$m
        continue
      fi
      for j in $(seq "$i" $(( ${#counts[@]} - 1 ))); do
        if [ -z "${best[$j]:-}" ] || awk -v a="$m" -v b="${best[$j]}" 'BEGIN {exit !(a < b)}'; then
          best[$j]=$m
        fi
      done
    done
    accuracy=$(awk -v n="$name" -v p="$peer" '$1==n && $2==p {print $6}' "$log" | sort -u | paste -sd/)
    range=$(awk -v n="$name" -v p="$peer" '$1==n && $2==p {print $7}' "$log" | sort -n |
      sed -n '1p;$p' | paste -sd-)
    printf '%-14s %-14s %9s %9s %9s %9s %s\n' "$name" "$peer" $line "$accuracy" "$range"
  done
  if [ ${#best[@]} -gt 0 ]; then
    line=""
    for i in "${!counts[@]}"; do
      line="$line $(awk -v a="${own[$i]}" -v b="${best[$i]}" 'BEGIN {printf "%.2f", a / b}')"
    done
    printf '%-14s %-14s %9s %9s %9s\n' "$name" "qen1/best" $line
  fi
done

big=${QEN_BENCH_PEERS_BIG:-}
[ -z "$big" ] && exit 0
data=$(generated "$big")
dir=$peers/big-$big
mkdir -p "$dir"
ln -sf "$data" "$dir/data.txt"
config + > "$dir/qen.cfg"
echo
echo "== Qen1 alone on generated data of $big examples, $cores threads, $reps runs"
printf '%9s %9s %9s %8s %s\n' seconds start bounds peakMB load
for r in $(seq "$reps"); do
  l=$(load)
  (cd "$dir" && rm -f set1.txt set2.txt set3.txt &&
   /usr/bin/time -f "%e %M" -o time.txt "$python" "$root/bench/start_time.py" -- \
     env QEN_THREADS="$cores" "$qen" data.txt result.txt > start.txt &&
   read -r _ s _ b _ total < start.txt &&
   printf '%9s %9s %9s %8s %s\n' "$total" "$s" "$b" \
     "$(( $(cut -d' ' -f2 time.txt) / 1024 ))" "$l")
done
echo "(start: until more than one core is busy, the one-threaded reading and"
echo " coding; bounds: until the console reports the end of the bounds pass)"
