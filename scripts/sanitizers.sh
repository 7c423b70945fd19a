#!/usr/bin/env bash
# Sanitizer builds and runs, with clang 19, each building only what its tests need (the shared
# code without the plug-in wrappers, and the test program):
#
#   tsan    build/tsan   ThreadSanitizer: audio, host and message threads on one processor, and
#                        the LV2 wrapper with its window opening and closing while audio runs
#   rtsan   build/rtsan  RealtimeSanitizer: processBlock in real-time scopes, which fail on any
#                        allocation, lock or blocking call
#   asan    build/fuzz   AddressSanitizer and UndefinedBehaviorSanitizer: the dsp and engine tests
#                        (not the editor tests), in the fuzz build (scripts/fuzz.sh), which has
#                        those sanitizers too (ONDREL_FUZZ_BUILD_DIR as there)
#
#   scripts/sanitizers.sh [tsan] [rtsan] [asan]     all three when none is named
#
# ONDREL_SANITIZER_BUILD_ROOT puts build/tsan and build/rtsan elsewhere (default: the directory
# $ONDREL_BUILD_DIR or build/); ONDREL_JOBS sets the parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build test

jobs=${ONDREL_JOBS:-$(nproc)}
base=${ONDREL_SANITIZER_BUILD_ROOT:-${ONDREL_BUILD_DIR:-$root/build}}
runtime_dir=$(clang-19 -print-resource-dir)/lib/linux
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(tsan rtsan asan)

# configure DIR FLAGS [CMAKE ARGS...]: a clang 19 build of the shared code alone. Optimised but
# with line tables, so that reports name files and lines. Clang reports the framework's use of
# C++ library functions deprecated in C++20 (std::get_temporary_buffer through std::stable_sort);
# that is not ours to fix, and the gcc build still shows any deprecation in our own code.
configure() {
    local dir=$1 flags=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
        "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags -Wno-deprecated-declarations" \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
        "-DCMAKE_EXE_LINKER_FLAGS=$flags" \
        -DONDREL_BUILD_PLUGINS=OFF -DONDREL_BUILD_TOOLS=OFF -DONDREL_BUILD_BENCH=OFF -DONDREL_BUILD_TESTS=ON \
        "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}

timed() { # label, command...
    local label=$1 start=$SECONDS
    shift
    "$@"
    echo "== $label: $((SECONDS - start)) s"
}

build() { # dir, flags, targets (space-separated), extra cmake arguments...
    local dir=$1 flags=$2 targets=$3
    shift 3
    mkdir -p "$dir"
    configure "$dir" "$flags" "$@"
    # shellcheck disable=SC2086
    cmake --build "$dir" --parallel "$jobs" --target $targets
}

for run in "${runs[@]}"; do
    case "$run" in
        tsan)
            dir=$base/tsan
            timed "tsan build" build "$dir" "-fsanitize=thread" "ondrel_concurrency_stress ondrel_lv2_tests"
            # The stress test, and the LV2 wrapper's tests, whose windows open and close while
            # audio runs on another thread. TSAN_OPTIONS (halt on the first report, exit code 66)
            # are the tests' own, set in tests/CMakeLists.txt.
            timed "tsan tests" scripts/with-display.sh \
                ctest --test-dir "$dir" -L '^(concurrency|lv2)$' --output-on-failure --no-tests=error --timeout 900
            ;;
        rtsan)
            dir=$base/rtsan
            # No instrumentation: the runtime intercepts the calls; the test links it in.
            timed "rtsan build" build "$dir" "" "ondrel_realtime_tests ondrel_lv2_realtime_tests" -DCMAKE_BUILD_TYPE=Release \
                "-DONDREL_RTSAN_RUNTIME=$runtime_dir/libclang_rt.rtsan-x86_64.a"
            timed "rtsan tests" ctest --test-dir "$dir" -L '^realtime$' --output-on-failure --no-tests=error --parallel "$jobs"
            ;;
        asan)
            # In the fuzz build's directory and with its flags (cmake/Fuzz.cmake: ASan, UBSan and
            # the fuzzer's coverage), so that scripts/fuzz.sh and this run compile the framework
            # once between them.
            dir=${ONDREL_FUZZ_BUILD_DIR:-$root/build/fuzz}
            asan_build() {
                cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
                    -DONDREL_FUZZ=ON -DONDREL_BUILD_PLUGINS=OFF -DONDREL_BUILD_TOOLS=OFF \
                    -DONDREL_BUILD_TESTS=ON -DONDREL_TEST_EDITOR=OFF >"$dir.configure.log" 2>&1 \
                    || { cat "$dir.configure.log"; return 1; }
                cmake --build "$dir" --parallel "$jobs" --target ondrel_dsp_tests ondrel_tests ondrel_lv2_tests
            }
            mkdir -p "$dir"
            timed "asan build" asan_build
            ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                timed "asan tests" ctest --test-dir "$dir" -L '^(dsp|engine)$' --output-on-failure --no-tests=error \
                    --parallel "$jobs" --timeout 900
            # The LV2 wrapper's tests open its window on a display, again and again with audio running.
            ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                timed "asan lv2 wrapper tests" scripts/with-display.sh \
                    ctest --test-dir "$dir" -L '^lv2$' --output-on-failure --no-tests=error --timeout 900
            ;;
        *)
            echo "sanitizers.sh: unknown run '$run' (tsan, rtsan, asan)" >&2
            exit 2
            ;;
    esac
done
