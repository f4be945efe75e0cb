#!/usr/bin/env bash
# Checks the .rpm as a Fedora system would meet it: its name, version, licence and dependencies
# (Fedora's names, none of Debian's), every file it installs and nothing else (the table
# linux-files.txt shares with the .deb), the program in it answering --version, rpmlint with
# Fedora's settings, and rpm itself installing and removing it in a scratch root, where its
# scriptlets run.
#
#   check-rpm.sh RPM VERSION RECIPE [SYSTEM_FILES_DIR]
#
# RECIPE is the rpm recipe the .rpm was built from, for rpmlint; SYSTEM_FILES_DIR (default platform/linux)
# holds the udev rules and modules-load.d entries the package must carry.
set -euo pipefail

rpm_file=$1 version=$2 recipe=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
system_dir=${4:-$source_dir/platform/linux}
checker=check-rpm
source "$source_dir/tests/package/linux-checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_eq "file name" "$(basename "$rpm_file")" "halvorn-controller-$version-1.x86_64.rpm"
expect_eq "name, version, release, arch, licence" \
  "$(rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}' "$rpm_file")" \
  "halvorn-controller $version 1 x86_64 MIT"
requires=$(rpm -qp --requires "$rpm_file")
for wanted in 'qt6-qtbase(x86-64)' 'qt6-qtbase-gui(x86-64)' hicolor-icon-theme \
              'libQt6Widgets.so.6()(64bit)' 'libQt6Network.so.6()(64bit)'; do
  grep -qxF "$wanted" <<<"$requires" || fail "Requires lacks $wanted"
done
for debian_name in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 qt6-base; do
  grep -qx "$debian_name\b.*" <<<"$requires" && fail "Requires names $debian_name, another distribution's package"
done
for scriptlet in postin preun postun; do
  rpm -qp --qf "%{${scriptlet^^}}" "$rpm_file" | sh -n || fail "the $scriptlet scriptlet is not valid sh"
done

mkdir "$work/root"
bsdtar -xf "$rpm_file" -C "$work/root"
# Fedora's rpm links each ELF file's build id to it; nothing else in the package is a link.
links=$(cd "$work/root" && find . -type l -printf '%P -> %l\n')
[[ $links =~ ^usr/lib/\.build-id/[0-9a-f]{2}/[0-9a-f]{38}\ -\>\ \.\./\.\./\.\./\.\./usr/bin/HalvornController$ ]] ||
  fail "the links in the package are not the program's build id: $links"
rm -rf "$work/root/usr/lib/.build-id"
check_tree "$work/root" rpm "$version"

# rpmlint with Fedora's settings and the package's own filters, each with its reason; any error or
# warning left fails.
lint=$(rpmlint -c "$source_dir/tests/package/rpmlint-fedora.toml" \
               -r "$source_dir/package/linux/rpm/halvorn-controller.rpmlintrc" "$rpm_file" "$recipe" 2>&1) || true
echo "$lint"
grep -q ' 0 errors, 0 warnings' <<<"$lint" || fail "rpmlint reports errors or warnings"

# Install and removal with rpm itself (rpm 4.18 here: its scriptlets run, in the scratch root's
# shell; rpm from 4.19 on would also run systemd-sysusers, which the check runs after it).
scratch=$work/scratch
if make_scratch_root "$scratch"; then
  echo "$checker: dependencies are not resolved (--nodeps): the scratch root holds no Fedora packages"
  scratch_rpm() {
    echo "\$ rpm --root SCRATCH --dbpath /var/lib/rpm --nodeps $*"
    rpm --root "$scratch" --dbpath /var/lib/rpm --nodeps "$@" 2>&1
  }
  rpm --root "$scratch" --dbpath /var/lib/rpm --initdb
  said=$(scratch_rpm -i "$rpm_file") || fail "rpm -i into the scratch root failed: $said"
  echo "$said"
  check_scratch_installed "$scratch" rpm
  enable_instances "$scratch"
  said=$(scratch_rpm -e halvorn-controller) || fail "rpm -e from the scratch root failed: $said"
  echo "$said"
  check_scratch_removed "$scratch" rpm "$said"
  [[ -z $(rpm --root "$scratch" --dbpath /var/lib/rpm -qa) ]] || fail "rpm still lists packages in the scratch root"
fi

if ((failures)); then
  echo "$checker: $failures check(s) failed for $rpm_file" >&2
  exit 1
fi
echo "$checker: $rpm_file is good"
