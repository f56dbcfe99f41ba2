#!/usr/bin/env bash
# Builds the engine's libraries for 64-bit Windows from Debian's own source packages, static,
# into a cache that later builds reuse:
#   win32/deps.sh <cache folder>
# gives <cache folder>/prefix/{include,lib,lib/pkgconfig}. Each library is fetched with
# `apt-get source` at the version pinned below (with Debian's patches applied) and built only
# when its stamp is missing or names another version. zlib comes from libz-mingw-w64-dev and
# GoogleTest from /usr/src/googletest (Debian's googletest package), both as installed.
#
# apt-get runs with a source list and package lists of its own inside the cache, made from the
# mirror and suites of the machine's `deb` entries, so the machine's apt setup stays as it is.
set -euo pipefail

# Debian 12 versions of the source packages. apt-get source must deliver exactly these.
pinned=(
    "lcms2 2.14-2+deb12u1"
    "libdeflate 1.14-1"
    "libexif 0.6.24-1+deb12u1"
    "libjpeg-turbo 1:2.1.5-2"
    "libspng 0.7.3-3"
    "tiff 4.5.0-6+deb12u4"
)

root=$(realpath -m "${1:?usage: $0 <cache folder>}")
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/../cmake/mingw-w64-x86_64.cmake
prefix=$root/prefix
jobs=$(nproc)
host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix
cflags="-O2 -g0"

mkdir -p "$root/src" "$root/build" "$prefix/include" "$prefix/lib/pkgconfig"

version_of() {
    local entry
    for entry in "${pinned[@]}"; do
        [ "${entry%% *}" = "$1" ] && { echo "${entry#* }"; return; }
    done
    return 1
}

fresh() { # fresh <name> <version>: true when the stamp says this version is built
    [ "$(cat "$root/$1.stamp" 2>/dev/null)" = "$2" ]
}

stamp() { echo "$2" >"$root/$1.stamp"; }

write_pc() { # write_pc <name> <description> <version> <libs> [requires] [cflags]
    cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $2
Version: $3
Requires.private: ${5:-}
Libs: -L\${libdir} $4
Cflags: -I\${includedir} ${6:-}
EOF
}

apt=$root/apt
apt_options=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
rm -f "$apt/updated" # the package lists are read afresh once per run, when a source is fetched
prepare_apt() {
    [ -e "$apt/updated" ] && return
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    # One deb-src line for each suite of every `deb` entry (deb822 and one-line lists).
    {
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -e "$f" ] || continue
            awk '
                /^Types:/ { deb = 0; for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
                /^URIs:/ { uri = $2 }
                /^Suites:/ { suites = ""; for (i = 2; i <= NF; i++) suites = suites " " $i }
                /^Components:/ {
                    c = ""; for (i = 2; i <= NF; i++) c = c " " $i
                    if (deb) { n = split(suites, s, " "); for (j = 1; j <= n; j++) print "deb-src " uri " " s[j] c }
                }' "$f"
        done
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p'
    } | sort -u >"$apt/sources.list"
    apt-get "${apt_options[@]}" -qq update
    touch "$apt/updated"
}

# Fetches and unpacks <package> at its pinned version; prints the source folder.
fetch() {
    local package=$1 version dir
    version=$(version_of "$package")
    dir=$root/src/$package
    if [ "$(cat "$dir/.version" 2>/dev/null)" != "$version" ]; then
        prepare_apt >&2
        local offered
        offered=$(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p')
        if ! grep -qxF "$version" <<<"$offered"; then
            echo "apt-get source offers $package ${offered//$'\n'/, }, not the pinned $version" >&2
            exit 1
        fi
        rm -rf "$dir" && mkdir -p "$dir"
        (cd "$dir" && apt-get "${apt_options[@]}" -qq source "$package=$version" >/dev/null)
        local unpacked
        unpacked=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1)
        mv "$unpacked" "$dir/tree"
        echo "$version" >"$dir/.version"
    fi
    echo "$dir/tree"
}

cmake_build() { # cmake_build <name> <source> <target...> -- <cmake options...>
    local name=$1 src=$2 targets=()
    shift 2
    while [ "$1" != "--" ]; do targets+=("$1"); shift; done
    shift
    local dir=$root/build/$name
    rm -rf "$dir"
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$cflags -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DVELLOTAN_WINDOWS_DEPS="$prefix" -Wno-dev "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}" >/dev/null
}

# zlib: the MinGW package's static library only, so nothing links its DLL.
zlib_version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
if ! fresh zlib "$zlib_version"; then
    cp /usr/$host/lib/libz.a "$prefix/lib/"
    cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"
    write_pc zlib "zlib compression library" "${zlib_version#*:}" -lz
    stamp zlib "$zlib_version"
fi

version=$(version_of libdeflate)
if ! fresh libdeflate "$version"; then
    src=$(fetch libdeflate)
    make -C "$src" -s clean
    make -C "$src" -s -j "$jobs" CC="$CC" AR=$host-ar CFLAGS="$cflags" libdeflatestatic.lib
    cp "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
    cp "$src/libdeflate.h" "$prefix/include/"
    write_pc libdeflate "fast DEFLATE, zlib and gzip compression" "${version%-*}" -ldeflate
    stamp libdeflate "$version"
fi

version=$(version_of libjpeg-turbo)
if ! fresh libjpeg-turbo "$version"; then
    src=$(fetch libjpeg-turbo)
    cmake_build libjpeg-turbo "$src" jpeg-static -- -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
        -DCMAKE_ASM_NASM_COMPILER=nasm
    b=$root/build/libjpeg-turbo
    cp "$b/libjpeg.a" "$prefix/lib/"
    cp "$b/jconfig.h" "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$prefix/include/"
    v=${version#*:}
    write_pc libjpeg "JPEG image codec (libjpeg-turbo)" "${v%-*}" -ljpeg
    stamp libjpeg-turbo "$version"
fi

version=$(version_of libspng)
if ! fresh libspng "$version"; then
    src=$(fetch libspng)
    # Its build files need the shared library configured for the static one; only the static
    # one is built.
    cmake_build libspng "$src" spng_static -- -DSPNG_SHARED=ON -DSPNG_STATIC=ON \
        -DBUILD_EXAMPLES=OFF -DZLIB_ROOT="$prefix"
    cp "$root/build/libspng/libspng_static.a" "$prefix/lib/libspng.a"
    cp "$src/spng/spng.h" "$prefix/include/"
    write_pc spng "PNG decoding and encoding" "${version%-*}" -lspng zlib -DSPNG_STATIC
    stamp libspng "$version"
fi

version=$(version_of tiff)
if ! fresh tiff "$version"; then
    src=$(fetch tiff)
    # The codecs the engine's TIFF reader and writer use: the built-in ones (CCITT, PackBits,
    # LZW and the rare old ones, which need nothing), Deflate through zlib and libdeflate, and
    # JPEG (old-style JPEG too) through libjpeg. None of the optional external codecs.
    cmake_build tiff "$src" tiff -- -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
        -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dtiff-install=OFF -Dcxx=OFF \
        -Dzlib=ON -Dlibdeflate=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dpixarlog=ON \
        -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dwebp=OFF -Dzstd=OFF -Dsphinx=OFF \
        -DZLIB_ROOT="$prefix" -DDeflate_INCLUDE_DIR="$prefix/include" \
        -DDeflate_LIBRARY="$prefix/lib/libdeflate.a" -DJPEG_INCLUDE_DIR="$prefix/include" \
        -DJPEG_LIBRARY="$prefix/lib/libjpeg.a"
    b=$root/build/tiff/libtiff
    cp "$b/libtiff.a" "$prefix/lib/"
    cp "$src/libtiff/tiff.h" "$src/libtiff/tiffio.h" "$b/tiffconf.h" "$prefix/include/"
    cp "$b/tiffvers.h" "$prefix/include/" 2>/dev/null || cp "$src/libtiff/tiffvers.h" "$prefix/include/"
    write_pc libtiff-4 "Tag Image File Format library" "${version%%-*}" -ltiff \
        "libjpeg libdeflate zlib"
    stamp tiff "$version"
fi

# autotools_build <name> <source> <configure options...>: an out-of-tree configure and make of
# a library's static archive, for the MinGW-w64 host.
autotools_build() {
    local name=$1 src=$2
    shift 2
    local dir=$root/build/$name
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && "$src/configure" --host=$host --prefix="$prefix" --disable-shared \
        --enable-static CFLAGS="$cflags" "$@" >/dev/null)
}

version=$(version_of lcms2)
if ! fresh lcms2 "$version"; then
    src=$(fetch lcms2)
    # The library alone, without the JPEG and TIFF support of its tools.
    autotools_build lcms2 "$src" --without-jpeg --without-tiff --without-zlib
    make -C "$root/build/lcms2/src" -s -j "$jobs" >/dev/null
    cp "$root/build/lcms2/src/.libs/liblcms2.a" "$prefix/lib/"
    cp "$src/include/lcms2.h" "$src/include/lcms2_plugin.h" "$prefix/include/"
    write_pc lcms2 "LCMS Color Management Library" "${version%%-*}" -llcms2
    stamp lcms2 "$version"
fi

version=$(version_of libexif)
if ! fresh libexif "$version"; then
    src=$(fetch libexif)
    # Debian's tarball comes without a generated configure script.
    [ -x "$src/configure" ] || (cd "$src" && autoreconf -fi >/dev/null 2>&1)
    autotools_build libexif "$src" --disable-nls --disable-docs
    make -C "$root/build/libexif/libexif" -s -j "$jobs" >/dev/null
    cp "$root/build/libexif/libexif/.libs/libexif.a" "$prefix/lib/"
    mkdir -p "$prefix/include/libexif"
    # The headers, and the one configure generates.
    cp "$src"/libexif/exif-*.h "$root/build/libexif/libexif/_stdint.h" "$prefix/include/libexif/"
    write_pc libexif "EXIF tag parsing library" "${version%%-*}" -lexif
    stamp libexif "$version"
fi

gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if ! fresh googletest "$gtest_version"; then
    cmake_build googletest /usr/src/googletest gtest gtest_main -- -DBUILD_GMOCK=OFF \
        -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
    cmake --install "$root/build/googletest" >/dev/null
    stamp googletest "$gtest_version"
fi
