# Sourced by the scripts that build: the one way a build tree is configured and built.
#
#   build_tree FOLDER TYPE [-DOPTION=VALUE ...] [--target NAME ...]
#
# Configures FOLDER with Ninja and CMAKE_BUILD_TYPE=TYPE (quietly: a failure still shows)
# and builds it, whole or the named targets. Compilers come from CC and CXX as usual.
build_tree() {
    local folder=$1 type=$2
    shift 2
    local configure=() targets=()
    while (($#)); do
        case $1 in
        --target) targets+=(--target "$2"); shift 2 ;;
        *) configure+=("$1"); shift ;;
        esac
    done
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${configure[@]}" >/dev/null
    cmake --build "$folder" "${targets[@]}"
}
