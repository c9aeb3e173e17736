# The platform and model tables of shared/catalog/, for the scripts; sourced, never run.
ZYNTRA_CATALOG_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../shared/catalog" && pwd)"

# Values of one column of the platform table (code name device folder llama probe
# probe_arg package), one a line in table order, repeats dropped; with a second argument,
# only rows whose package column says it (yes or no).
catalog_platforms() {
  awk -v col="$1" -v pkg="${2:-}" '
    BEGIN { split("code name device folder llama probe probe_arg package", names, " ")
            for (i in names) index_of[names[i]] = i }
    /^[ \t]*(#|$)/ { next }
    pkg != "" && $8 != pkg { next }
    !seen[$(index_of[col])]++ { print $(index_of[col]) }' "$ZYNTRA_CATALOG_DIR/platforms.tsv"
}

# The file name of the catalogue's model with the given code (the runner's -mi value).
catalog_model_file() {
  awk -v code="$1" '/^[ \t]*(#|$)/ { next } $1 == code { print $2; found = 1 } END { exit !found }' \
    "$ZYNTRA_CATALOG_DIR/models.tsv"
}
