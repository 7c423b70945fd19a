# Sourced by the scripts that compare the cross-architecture hash driver's output
# (tests/ondrel_cross_arch_hashes: one "case hash" line per case) between two builds.
#
#   compare_hashes A B   prints how many cases A and B share with the same bits, or the first
#                        case whose hashes differ (or that only one file has), and then returns 1;
#                        an empty A fails too. Carriage returns (a Windows program's text output)
#                        are ignored.
compare_hashes() {
    awk -v a="$1" -v b="$2" '
        { sub(/\r$/, "") }
        NR == FNR { hash[$1] = $2; order[++n] = $1; next }
        { other[$1] = $2; if (!($1 in hash)) { missing = missing ? missing : $1 } }
        END {
            for (i = 1; i <= n; ++i) {
                c = order[i]
                if (!(c in other)) { printf "%s: case %s only in %s\n", "hash mismatch", c, a; exit 1 }
                if (hash[c] != other[c]) {
                    printf "hash mismatch: first differing case %s (%s %s, %s %s)\n", c, a, hash[c], b, other[c]
                    exit 1
                }
            }
            if (missing) { printf "hash mismatch: case %s only in %s\n", missing, b; exit 1 }
            if (n == 0) { print "no hashes in " a; exit 1 }
            printf "%d cases, the same bits in %s and %s\n", n, a, b
        }' "$1" "$2"
}
