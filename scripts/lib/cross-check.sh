# Sourced by the scripts that cross-build the framework-free part for another system and compare
# the cross-architecture hash driver's output (tests/ondrel_cross_arch_hashes: one "case hash"
# line per case) there with this machine's (scripts/arm64-check.sh, scripts/windows-check.sh).
#
#   cross_build DIR TOOLCHAIN JOBS
#                        configures and builds the dsp library, its tests and the driver
#                        (ONDREL_DSP_ONLY) in DIR with the toolchain file TOOLCHAIN (a path),
#                        GoogleTest built from /usr/src/googletest by the cross compiler, through
#                        ccache where there is one
#   compare_hashes A B   prints how many cases A and B share with the same bits, or the first
#                        case whose hashes differ (or that only one file has), and then returns 1;
#                        an empty A fails too. Carriage returns (a Windows program's text output)
#                        are ignored.
cross_build() {
    local launcher=()
    if command -v ccache > /dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$2" \
          -DONDREL_DSP_ONLY=ON -DONDREL_GTEST_SOURCE_DIR=/usr/src/googletest "${launcher[@]}"
    cmake --build "$1" --parallel "$3"
}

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
