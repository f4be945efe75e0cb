#!/usr/bin/env bash
# Checks the Arch package as an Arch system would meet it: its .PKGINFO (name, version, licence,
# dependencies by Arch's names, none of Debian's), every file it installs and nothing else (the
# table linux-files.txt shares with the .deb), the program in it answering --version, and pacman
# itself installing and removing it in a scratch root, where its install file runs.
#
# namcap, Arch's package checker, is not on this host. In its stead the check tests what namcap
# would for this package: every library the program links belongs to a package in depends (the
# table of owners below), icons in hicolor come with hicolor-icon-theme, owners and modes, nothing
# outside /usr nor in /usr/local or /usr/sbin, the MIT licence installed under
# /usr/share/licenses, compressed man pages, an install file in valid sh and a .MTREE naming every
# file.
#
#   check-arch.sh PACKAGE VERSION [SYSTEM_FILES_DIR]
#
# SYSTEM_FILES_DIR (default platform/linux) holds the udev rules and modules-load.d entries the
# package must carry.
set -euo pipefail

package=$1 version=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
system_dir=${3:-$source_dir/platform/linux}
checker=check-arch
source "$source_dir/tests/package/linux-checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_eq "file name" "$(basename "$package")" "halvorn-controller-$version-1-x86_64.pkg.tar.zst"
[[ $(file -b "$package") == "Zstandard compressed data"* ]] || fail "not compressed with zstd: $(file -b "$package")"

mkdir "$work/root"
bsdtar -xf "$package" -C "$work/root"
pkginfo=$work/root/.PKGINFO
field() {  # the values of a .PKGINFO field, one a line
  sed -n "s/^$1 = //p" "$pkginfo"
}
expect_eq pkgname "$(field pkgname)" halvorn-controller
expect_eq pkgver "$(field pkgver)" "$version-1"
expect_eq arch "$(field arch)" x86_64
expect_eq license "$(field license)" MIT
depends=$(field depend)
# Who ships each library the program links, on Arch.
declare -A owner=(
  [libQt6Core.so.6]=qt6-base [libQt6Gui.so.6]=qt6-base [libQt6Widgets.so.6]=qt6-base
  [libQt6Network.so.6]=qt6-base [libstdc++.so.6]=gcc-libs [libgcc_s.so.1]=gcc-libs
  [libc.so.6]=glibc [libm.so.6]=glibc
)
needed=$(readelf -d "$work/root/usr/bin/HalvornController" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[[ -n $needed ]] || fail "readelf finds no linked library in the program"
for library in $needed; do
  if [[ -z ${owner[$library]:-} ]]; then
    fail "the program links $library, which the check's table of owners does not name"
  else
    grep -qx "${owner[$library]}" <<<"$depends" || fail "depends lacks ${owner[$library]}, which ships $library"
  fi
done
grep -qx hicolor-icon-theme <<<"$depends" || fail "icons in hicolor but no dependency on hicolor-icon-theme"
for debian_name in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 qt6-qtbase; do
  grep -qx "$debian_name" <<<"$depends" && fail "depends names $debian_name, another distribution's package"
done
[[ -z $(field url) ]] && echo "$checker: note: no url in .PKGINFO (the project has no home page yet); namcap would warn"

owners=$(bsdtar -tvf "$package" | awk '$3 != "root" || $4 != "root" { print $NF }')
[[ -z $owners ]] || fail "entries not owned by root:root: $owners"
[[ -f $work/root/.INSTALL ]] || fail "no install file (.INSTALL)"
sh -n "$work/root/.INSTALL" || fail "the install file is not valid sh"
mtree=$(bsdtar -xOf "$package" .MTREE | gzip -dc)
for path in $(cd "$work/root" && find usr -type f); do
  grep -q "^\./$path " <<<"$mtree" || fail ".MTREE does not name $path"
done
for page in "$work/root"/usr/share/man/*/*; do
  [[ $page == *.gz ]] || fail "man page not compressed: $page"
done
grep -q 'MIT License' "$work/root/usr/share/licenses/halvorn-controller/LICENSE" 2>/dev/null ||
  fail "the MIT licence is not under /usr/share/licenses/halvorn-controller"
rm "$work/root"/.PKGINFO "$work/root"/.BUILDINFO "$work/root"/.MTREE "$work/root"/.INSTALL
check_tree "$work/root" arch "$version"

# Install and removal with pacman itself: the install file runs in the scratch root's shell;
# pacman's hooks (systemd-sysusers, daemon-reload) are systemd's, not in the scratch root: the
# check runs systemd-sysusers after it.
scratch=$work/scratch
if make_scratch_root "$scratch"; then
  echo "$checker: dependencies are not resolved (--nodeps --nodeps): the scratch root holds no Arch packages"
  mkdir -p "$scratch/var/lib/pacman" "$work/cache"
  printf '[options]\nArchitecture = x86_64\nSigLevel = Never\nLocalFileSigLevel = Never\n' >"$work/pacman.conf"
  scratch_pacman() {
    echo "\$ pacman --root SCRATCH --dbpath SCRATCH/var/lib/pacman --noconfirm --nodeps --nodeps $*"
    pacman --config "$work/pacman.conf" --root "$scratch" --dbpath "$scratch/var/lib/pacman" \
      --cachedir "$work/cache" --hookdir "$work/hooks" --logfile "$work/pacman.log" \
      --noconfirm --nodeps --nodeps --noprogressbar "$@" 2>&1
  }
  said=$(scratch_pacman -U "$package") || fail "pacman -U into the scratch root failed: $said"
  echo "$said"
  # The group before the rule is applied: pacman's hook would make it only after the transaction.
  check_scratch_installed "$scratch" arch "systemd-sysusers halvorn-controller.conf"
  enable_instances "$scratch"
  said=$(scratch_pacman -R halvorn-controller) || fail "pacman -R from the scratch root failed: $said"
  echo "$said"
  check_scratch_removed "$scratch" arch "$said"
  [[ -z $(pacman --root "$scratch" --dbpath "$scratch/var/lib/pacman" -Qq 2>/dev/null) ]] ||
    fail "pacman still lists packages in the scratch root"
fi

if ((failures)); then
  echo "$checker: $failures check(s) failed for $package" >&2
  exit 1
fi
echo "$checker: $package is good"
