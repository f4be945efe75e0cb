#!/usr/bin/env bash
# Builds every release download into dist/ and checks them:
#   HalvornController-<version>-win64.zip   the static 64-bit Windows program, a readme, the licence
#   HalvornController-<version>-win32.zip   the same for 32-bit Windows
#   halvorn-controller_<version>_<arch>.deb  the Qt program with its menu entry, icon, metainfo,
#                                            man page and the Linux hardware access files
#   halvorn-controller-<version>-1.<arch>.rpm          the same for Fedora, from the rpm recipe
#   halvorn-controller-<version>-1-<arch>.pkg.tar.zst  the same for Arch Linux, from the PKGBUILD
#   SHA256SUMS                               over all of them
# It uses the windows, windows64 and release presets' build folders (made when missing, brought up
# to date when there), so it works on a fresh clone and is quick after scripts/test.sh. Each zip's
# program is run under Wine where the host can run it; the checks say which they skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --with-wine --with-release

jobs=$(nproc)
version=$(sed -n 's/^project(HalvornController VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }

for preset in windows windows64; do
  echo "== $preset: release build and zip"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  rm -rf "build/$preset/packages"
  (cd "build/$preset" && cpack -G ZIP >/dev/null)
done

echo "== linux: release build and .deb"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target HalvornController halvorn_package_files
rm -rf build/release/packages
(cd build/release && cpack -G DEB >/dev/null)

# The .rpm and the Arch package hold the same build: its install rules' components for them,
# stripped as CPack strips the .deb's, are handed to rpmbuild and makepkg, whose recipe and PKGBUILD
# would otherwise build the program from the source tarball.
echo "== linux: .rpm and Arch package"
staged=$PWD/build/release/staged-root
rm -rf "$staged"
for component in program docs sysusers; do
  DESTDIR=$staged cmake --install build/release --prefix /usr --strip --component "$component" >/dev/null
done
rpm_top=$PWD/build/release/rpmbuild
# The recipe as CMake wrote it, under the file name rpmbuild and Fedora's tools expect.
rpm_recipe=build/release/package/linux/rpm/halvorn-controller.spec
rm -rf "$rpm_top"
# The build dependencies are Fedora's packages, which Debian's rpm database does not list
# (--nodeps). Fedora's systemd-rpm-macros define the folders, and its /bin/sh is bash.
rpmbuild -bb --nodeps --define "_topdir $rpm_top" --define "halvorn_staged_root $staged" \
  --define "_buildshell /bin/bash" \
  --define "_unitdir /usr/lib/systemd/system" --define "_udevrulesdir /usr/lib/udev/rules.d" \
  --define "_modulesloaddir /usr/lib/modules-load.d" --define "_sysusersdir /usr/lib/sysusers.d" \
  --define "_metainfodir /usr/share/metainfo" \
  "$rpm_recipe" >"$rpm_top.log" 2>&1 ||
  { cat "$rpm_top.log" >&2; echo "release.sh: rpmbuild failed" >&2; exit 1; }
# makepkg refuses to run as root: as root it runs as nobody, in a folder of nobody's. Arch's
# package format and options, without a debug package (the release build has no debug
# information); the pacman it asks for the installed packages has a database of its own, empty.
arch_work=$PWD/build/release/makepkg
rm -rf "$arch_work"
mkdir -p "$arch_work/home/.config/pacman" "$arch_work/bin" "$arch_work/pacman-db"
cp build/release/package/linux/arch/* "$arch_work/"
printf '%s\n' "PKGEXT='.pkg.tar.zst'" "COMPRESSZST=(zstd -c -T0 --ultra -20 -)" \
  "OPTIONS=(strip docs !libtool !staticlibs emptydirs zipman purge !debug !lto)" \
  >"$arch_work/home/.config/pacman/makepkg.conf"
printf '#!/bin/sh\nexec /usr/bin/pacman --dbpath "%s" "$@"\n' "$arch_work/pacman-db" >"$arch_work/bin/pacman"
chmod 755 "$arch_work/bin/pacman"
as_builder=()
if ((EUID == 0)); then
  chown -R nobody: "$arch_work"
  as_builder=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
(cd "$arch_work" && "${as_builder[@]}" env HOME="$arch_work/home" PACMAN="$arch_work/bin/pacman" \
   HALVORN_STAGED_ROOT="$staged" PACKAGER="$(sed -n 's/^# Maintainer: //p' PKGBUILD)" \
   makepkg --nodeps --noconfirm --force >"$arch_work.log" 2>&1) ||
  { cat "$arch_work.log" >&2; echo "release.sh: makepkg failed" >&2; exit 1; }

rm -rf dist
mkdir dist
cp build/windows/packages/HalvornController-"$version"-win32.zip dist/
cp build/windows64/packages/HalvornController-"$version"-win64.zip dist/
cp build/release/packages/*.deb dist/
cp "$rpm_top"/RPMS/*/halvorn-controller-"$version"-1.*.rpm dist/
cp "$arch_work"/halvorn-controller-"$version"-1-*.pkg.tar.zst dist/
(cd dist && sha256sum -- * >SHA256SUMS)

echo "== checks"
tests/package/check-zip.sh dist/HalvornController-"$version"-win64.zip build/windows64 "$version" 64
tests/package/check-zip.sh dist/HalvornController-"$version"-win32.zip build/windows "$version" 32
tests/package/check-deb.sh dist/*.deb "$version"
tests/package/check-rpm.sh dist/*.rpm "$version" "$rpm_recipe"
tests/package/check-arch.sh dist/*.pkg.tar.zst "$version"
(cd dist && sha256sum --quiet -c SHA256SUMS)
listed=$(cd dist && sed 's/^[0-9a-f]*  //' SHA256SUMS | sort)
present=$(cd dist && find . -type f ! -name SHA256SUMS -printf '%P\n' | sort)
[[ $listed == "$present" ]] || { echo "release.sh: SHA256SUMS lists '$listed', dist/ holds '$present'" >&2; exit 1; }

echo "== dist/"
ls -l dist
