#!/usr/bin/env bash
# Orchestration overhead of a whole console run on a tiny model: zyntrabench's wall time over
# the runners' own total time (sum_t_total_ms). 1.00 would mean the desktop side adds nothing;
# the rest is process start, polling granularity, probes and scoring.
# usage: bench-orchestration-overhead.sh STAGE_DIR MKMODEL ZYNTRABENCH [RUNS]
set -euo pipefail
stage="$1" mkmodel="$2" zyntrabench="$3" runs="${4:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inst/bin" "$work/inst/models" "$work/inst/assets" "$work/runtime" "$work/appdata"
chmod 0700 "$work/runtime"
cp -a "$stage/bin/avx2" "$work/inst/bin/"
# zyntrabench picks the processor's best CPU build: the AVX-512 one too, where it is staged.
[ -x "$stage/bin/avx512/tokenmill" ] && cp -a "$stage/bin/avx512" "$work/inst/bin/"
cp "$stage/assets/questions.dat" "$work/inst/assets/"
cp "$zyntrabench" "$work/inst/"
"$mkmodel" --out "$work/inst/models/Qwen1_5-7B-Chat-q4_0.gguf" --arch qwen2 --answer A --tokens 12 > /dev/null
# The console checks the model against the catalogue's size and digest before it runs.
model="$work/inst/models/Qwen1_5-7B-Chat-q4_0.gguf"
printf '[catalog]\nqianwen_size=%s\nqianwen_sha1=%s\n' "$(stat -c %s "$model")" "$(sha1sum "$model" | cut -d' ' -f1)" \
  > "$work/inst/assets/config.ini"
export XDG_RUNTIME_DIR="$work/runtime" APPDATA="$work/appdata"
cd "$work"
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$work/inst/zyntrabench" --model qianwen --device cpu > "$work/out.json" 2> /dev/null
  end=$(date +%s%N)
  python3 - "$work/out.json" $(( (end - start) / 1000000 )) <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
wall = int(sys.argv[2])
cpu = doc["scores"][0]
runner = cpu["sum_t_total_ms"]
print(f"run: wall {wall} ms, runners {runner} ms, overhead ratio {wall / runner:.2f}, score {doc['score']}")
PY
done
