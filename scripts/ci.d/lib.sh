# Sourced by the steps: a long command runs with its output in a log, and the
# run still shows a line at least every ten seconds or so, so that a slow
# machine never looks stuck and a passing run stays short.

ci_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ci_logs=$ci_root/build/logs

# What the builds and the test runs show as they go: each target built; each
# test suite (or, with ci_show_tests, each test) as it ends with its time, and
# any failure at once; and ctest's verdict when they pass.
ci_show_built='Built target '
ci_show_suites='\[-{10}\] [0-9]+ tests? from .*total\)|\[  FAILED  \]|Test +#[0-9]+: '
ci_show_tests='\[       OK \] |\[  FAILED  \]|Test +#[0-9]+: '
ci_summary_tests='\[  PASSED  \]|^Total Test time'

# logged NAME [--show REGEX] [--summary REGEX] CMD...
# Runs CMD with its standard output and error in build/logs/NAME.log. Lines
# that match --show are printed as they come, with the seconds since the start;
# when nothing was printed for ten seconds, one line says that NAME still runs
# and what its log said last. When CMD passes, one line with its time and the
# log's lines that match --summary; when it fails, the log's last 60 lines.
# Returns CMD's status.
logged() {
    local name=$1 show='' summary='' status=0
    shift
    while :; do
        case $1 in
            --show) show=$2; shift 2 ;;
            --summary) summary=$2; shift 2 ;;
            *) break ;;
        esac
    done
    mkdir -p "$ci_logs"
    local log=$ci_logs/$name.log start=$SECONDS
    : >"$log"
    # CMD's own status, whether or not the caller has pipefail.
    { "$@" </dev/null 2>&1 | ci_follow "$name" "$show" "$log"; status=${PIPESTATUS[0]}; } || true
    local took=$((SECONDS - start))
    if [ "$status" = 0 ]; then
        echo "$name: passed in ${took} s"
        [ -z "$summary" ] || grep -E -- "$summary" "$log" | sed -E 's/^([0-9]+: )?/  /' || true
    else
        echo "---- $name failed (status $status) after ${took} s; the last 60 lines of $log:"
        tail -n 60 "$log"
        echo "---- end of $name's log"
    fi
    return "$status"
}

# Copies standard input to LOG, printing the lines that match SHOW and a
# heartbeat whenever nothing was printed for ten seconds.
ci_follow() {
    local name=$1 show=$2 log=$3 line part='' last='(nothing yet)' start=$SECONDS shown=$SECONDS key
    local -A seen=()
    while :; do
        if IFS= read -r -t 2 line; then
            line=$part$line part=''
            printf '%s\n' "$line" >>"$log"
            [ -z "$line" ] || last=$line
            if [ -n "$show" ] && [[ $line =~ $show ]]; then
                # Without the test number that ctest -V puts before each line.
                [[ $line =~ ^[0-9]+:\ (.*)$ ]] && line=${BASH_REMATCH[1]}
                # A build of several targets names their common ones again.
                key=${line#\[*%\] }
                if [ -z "${seen[$key]:-}" ]; then
                    seen[$key]=1
                    printf '  %s %4d s: %s\n' "$name" $((SECONDS - start)) "$line"
                    shown=$SECONDS
                fi
            fi
        elif (( $? > 128 )); then
            # A timeout: what came of a line so far waits for its end.
            part+=$line
        else
            line=$part$line
            [ -z "$line" ] || { printf '%s\n' "$line" >>"$log"; }
            break
        fi
        if (( SECONDS - shown >= 10 )); then
            printf '  %s %4d s: still running; its log last said: %.100s\n' "$name" $((SECONDS - start)) "$last"
            shown=$SECONDS
        fi
    done
}
