# Sourced by the scripts that name a release: lonvar_version prints the version of
# src/resources/version.h ("1.5.0"), or fails with a message when it holds none.
lonvar_version() {
    local version
    version=$(sed -n 's/^#define LONVAR_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]\+\)$/\2/p' \
        src/resources/version.h | paste -sd.)
    if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
        echo "No major, minor and patch number found in src/resources/version.h" >&2
        return 1
    fi
    echo "$version"
}
