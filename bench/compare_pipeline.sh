#!/bin/sh
# Times the directory benchmarks beside `tar -c DIR | openssl enc -aes-128-cbc -pbkdf2` and its
# inverse, on the same trees, in the same run. Each benchmark runs in a process of its own, so that
# its peak_MiB counter is that operation's alone.
#   bench/compare_pipeline.sh BUILD_DIR [WORK_DIR]
set -eu
build=${1:?build directory}
work=${2:-${TMPDIR:-/tmp}/qev-dirbench}
bench="$build/bench/qev_bench"
mkdir -p "$work"
export QEV_BENCH_DIR="$work"

for case in Encrypt/2000/65536 Decrypt/2000/65536 Encrypt/20000/1024 Decrypt/20000/1024 Encrypt/100000/100; do
    op=${case%%/*}; tree=${case#*/}
    "$bench" --benchmark_filter="BM_${op}Directory/$tree/" --benchmark_repetitions="${REPS:-3}" \
        --benchmark_report_aggregates_only=true 2>&1 | grep -E '^BM_' | grep -vE '_(mean|stddev|cv) ' || true
done

# Wall-clock seconds of each side of the pipeline; the median of the runs is reported, as for the
# benchmarks above.
now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for tree in "$work"/t2000x65536 "$work"/t20000x1024; do
    name=$(basename "$tree")
    bytes=$(du -sb --apparent-size "$tree" | cut -f1)
    : > "$work/enc.times"; : > "$work/dec.times"
    for i in $(seq "${REPS:-3}"); do
        rm -rf "$work/pipe-out"; mkdir -p "$work/pipe-out"
        t0=$(now)
        tar -c -C "$(dirname "$tree")" "$name" | openssl enc -aes-128-cbc -pass pass:x -pbkdf2 > "$work/pipe.enc"
        t1=$(now)
        openssl enc -d -aes-128-cbc -pass pass:x -pbkdf2 < "$work/pipe.enc" | tar -x -C "$work/pipe-out"
        t2=$(now)
        echo "$t1 - $t0" | bc >> "$work/enc.times"
        echo "$t2 - $t1" | bc >> "$work/dec.times"
    done
    enc=$(median < "$work/enc.times"); dec=$(median < "$work/dec.times")
    echo "pipeline $name encrypt ${enc}s $(echo "$bytes / $enc / 1048576" | bc)MiB/s;" \
         "decrypt ${dec}s $(echo "$bytes / $dec / 1048576" | bc)MiB/s (median of ${REPS:-3})"
done
rm -rf "$work/pipe-out" "$work/pipe.enc" "$work/enc.times" "$work/dec.times"
