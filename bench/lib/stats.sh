# Helpers the benchmark scripts share. Source this file.
#   calc <expr>            awk arithmetic, 6 decimals
#   median <values...>     median of the values
#   range <values...>      "lo-hi" of the values (3 decimals)
#   range_ms <seconds...>  "lo-hi ms" of values given in seconds
#   load_average           the 1, 5 and 15 minute load averages
#   bench_jobs             parallel build jobs: half the cores (the machine is shared while measuring)

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }'; }
range_ms() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.1f-%.1f ms", lo * 1000, hi * 1000 }'; }
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
bench_jobs() {
  local cores
  cores=$(nproc 2>/dev/null || echo 2)
  echo $(((cores + 1) / 2))
}
