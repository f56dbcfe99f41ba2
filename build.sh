#!/usr/bin/env bash
# Set up a Debian 12 machine, build, and then start the program or run every test.
#   ./build.sh run    install what the program needs, build (Release), start it
#   ./build.sh test   install what the program and the tests need, build, run all tests
#   ./build.sh package  install what building the Debian package needs, build it with cpack
#   ./build.sh build  build only (no package installation)
#   ./build.sh fuzz [SECONDS [READER...]]  build the fuzzers and fuzz each reader (default: all,
#                     600 s each; FUZZ_JOBS=2 runs two at once); findings are kept as seeds in
#                     fuzz/regressions/<reader>/, which the test gate replays
#   ./build.sh windows  install the cross tools and Wine, build the engine's libraries for
#                     Windows once (build-windows/deps), build the engine, the Windows program,
#                     its zip and its installer in build-windows/ and run their tests under Wine
#                     (ctest -L 'engine|wine'; screenshots in build-windows/screenshots/)
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}

run_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev libxcb-cursor0 libxcb1-dev
    libjpeg62-turbo-dev libtiff-dev libspng-dev libdeflate-dev zlib1g-dev liblcms2-dev libexif-dev
    fonts-noto-cjk qt6-translations-l10n
)
package_packages=(dpkg-dev file)
test_packages=(
    clang libclang-rt-14-dev clang-format libgtest-dev
    xvfb xauth x11-utils openbox xdotool
    imagemagick netpbm python3 python3-pil desktop-file-utils dosfstools bindfs
    libimage-exiftool-perl
    lintian appstream dbus-daemon dbus-bin at-spi2-core
)
# The Windows program: MinGW-w64, the tools that build the engine's libraries from Debian's
# source packages, the icon and installer tools, Wine and an X session to run its tests, and
# what reads their outputs on this side.
windows_packages=(
    cmake ninja-build pkg-config dpkg-dev g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm googletest wine wine64
    autoconf automake libtool autopoint gettext
    imagemagick netpbm python3 nsis icoutils xvfb xauth openbox xdotool
)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        if [ "$(id -u)" -ne 0 ]; then
            echo "Packages are missing; run this script as root to install them." >&2
            exit 1
        fi
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

jobs=$(nproc)

build_main() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build build -j "$jobs"
}

build_windows() {
    win32/deps.sh build-windows/deps
    build_drag_source
    cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DVELLOTAN_WINDOWS_DEPS="$PWD/build-windows/deps/prefix" \
        -DVELLOTAN_DRAG_SOURCE="$PWD/build/tests/qt/e2e/e2e_dragsource" \
        -DVELLOTAN_GUI=OFF -DVELLOTAN_TESTS=ON
    cmake --build build-windows -j "$jobs"
}

build_fuzz() {
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELLOTAN_GUI=OFF -DVELLOTAN_FUZZ=ON
    cmake --build build-fuzz -j "$jobs"
}

# The drop in the Windows program's test under Wine comes from the Linux end-to-end test's
# drag source, a program of the build machine.
build_drag_source() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLOTAN_TESTS=ON
    cmake --build build -j "$jobs" --target e2e_dragsource
}

case "$mode" in
run)
    install_missing "${run_packages[@]}"
    build_main -DVELLOTAN_TESTS=OFF
    exec ./build/vellotan
    ;;
test)
    install_missing "${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}" \
        "${windows_packages[@]}"
    build_main -DVELLOTAN_TESTS=ON
    build_fuzz
    status=0
    (cd build && ctest --output-on-failure -j "$jobs") || status=1
    # The fuzzers' replay of their seeds and findings and a fixed mutation run, and the readers'
    # tests under AddressSanitizer and UndefinedBehaviorSanitizer.
    (cd build-fuzz && ctest -L 'fuzz|engine' --output-on-failure -j "$jobs") || status=1
    build_windows || status=1
    (cd build-windows && ctest -L 'engine|wine' --output-on-failure -j "$jobs") || status=1
    exit $status
    ;;
package)
    install_missing "${run_packages[@]}" "${package_packages[@]}"
    build_main -DVELLOTAN_TESTS=OFF
    (cd build && cpack -G DEB)
    ls build/vellotan_*.deb
    ;;
build)
    build_main -DVELLOTAN_TESTS=ON
    ;;
fuzz)
    install_missing "${run_packages[@]}" "${test_packages[@]}"
    build_fuzz
    seconds=${2:-600}
    readers=("${@:3}")
    ((${#readers[@]})) || readers=(pnm pcx sgi pict bmp tiff jpeg png any metadata)
    pattern="^explore_($(IFS='|'; echo "${readers[*]}"))\$"
    rm -f build-fuzz/fuzz/corpus/*.summary
    status=0
    (cd build-fuzz && FUZZ_SECONDS=$seconds ctest -L explore -R "$pattern" \
        -j "${FUZZ_JOBS:-1}" --timeout $((seconds + 600))) || status=1
    cat build-fuzz/fuzz/corpus/*.summary 2>/dev/null || true
    git status --short fuzz/regressions 2>/dev/null || true
    exit $status
    ;;
windows)
    install_missing "${run_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
    build_windows
    cd build-windows && exec ctest -L 'engine|wine' --output-on-failure -j "$jobs"
    ;;
*)
    echo "usage: $0 run|test|package|build|fuzz|windows" >&2
    exit 2
    ;;
esac
