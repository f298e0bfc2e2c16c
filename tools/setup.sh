#!/usr/bin/env bash
# Installs what the build needs (Debian packages) when it is missing, then
# configures and builds into build/. Sourced by run.sh and test.sh.
set -euo pipefail

RD_PACKAGES=(build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev libgl-dev libqcustomplot-dev
    help2man lintian file locales
    libnetcdf-dev netcdf-bin
    )

# The locale whose own date format the tests check (LocaleTime tests).
RD_TEST_LOCALE=en_US.UTF-8

rd_missing_packages() {
    local missing=()
    for p in "${RD_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    echo "${missing[@]:-}"
}

rd_install_packages() {
    local missing
    missing=$(rd_missing_packages)
    [ -z "$missing" ] && return 0
    echo "Installing: $missing"
    local sudo=""
    if [ "$(id -u)" != 0 ]; then
        if command -v sudo >/dev/null; then sudo="sudo"; else
            echo "Missing packages ($missing) and not root: install them and run again." >&2
            return 1
        fi
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    $sudo apt-get install -y -q --no-install-recommends $missing
}

rd_has_locale() { # rd_has_locale NAME, e.g. en_US.UTF-8 (listed as en_US.utf8)
    local wanted
    wanted=$(echo "$1" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
    locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | grep -x "$wanted" >/dev/null
}

rd_install_locale() { # generates RD_TEST_LOCALE when it is missing (root or sudo)
    rd_has_locale "$RD_TEST_LOCALE" && return 0
    echo "Generating locale: $RD_TEST_LOCALE"
    local sudo=""
    if [ "$(id -u)" != 0 ]; then
        if command -v sudo >/dev/null; then sudo="sudo"; else
            echo "Locale $RD_TEST_LOCALE missing and not root: generate it and run again." >&2
            return 1
        fi
    fi
    local entry="$RD_TEST_LOCALE ${RD_TEST_LOCALE#*.}"
    if grep -qx "# *$entry" /etc/locale.gen 2>/dev/null; then
        $sudo sed -i "s/^# *$entry\$/$entry/" /etc/locale.gen
    elif ! grep -qx "$entry" /etc/locale.gen 2>/dev/null; then
        echo "$entry" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
    $sudo locale-gen >/dev/null
    rd_has_locale "$RD_TEST_LOCALE"
}

rd_build() { # rd_build DIR [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${RD_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
