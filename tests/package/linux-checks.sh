# What the Linux packages' checks share, sourced by check-deb.sh, check-rpm.sh and check-arch.sh
# after they set `checker` (the name their messages start with), `source_dir` and `system_dir`.

failures=0
fail() {
  echo "$checker: FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # what, got, wanted
  [[ $2 == "$3" ]] || fail "$1: got '$2', wanted '$3'"
}

# Prints the files the package PACKAGE (deb, rpm, arch) must install, sorted: the shared table's
# rows for it and the access files of system_dir.
expected_files() {
  {
    awk -v package="$1" '!/^#/ && NF { for (i = 2; i <= NF; i++) if ($i == package) print $1 }' \
      "$source_dir/tests/package/linux-files.txt"
    local file
    for file in "${system_files[@]}"; do
      case $file in
        *.rules) echo "usr/lib/udev/rules.d/$(basename "$file")" ;;
        *.conf) echo "usr/lib/modules-load.d/$(basename "$file")" ;;
      esac
    done
  } | sort
}
shopt -s nullglob globstar
system_files=("$system_dir"/**/*.rules "$system_dir"/**/*.conf)

# The unpacked package ROOT of kind PACKAGE: every file and nothing more, each where it belongs
# with the owner and mode a distribution wants, the access files unchanged, and the program in it
# answering --version.
check_tree() {
  local root=$1 package=$2 version=$3
  diff <(expected_files "$package") <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
    fail "the package's files differ from tests/package/linux-files.txt (< expected, > packaged)"
  local file
  for file in "${system_files[@]}"; do
    case $file in
      *.rules) cmp -s "$file" "$root/usr/lib/udev/rules.d/$(basename "$file")" || fail "$file packaged changed" ;;
      *.conf) cmp -s "$file" "$root/usr/lib/modules-load.d/$(basename "$file")" || fail "$file packaged changed" ;;
    esac
  done
  local odd
  odd=$(cd "$root" && find . -mindepth 1 \( \( -type f -path './usr/bin/*' ! -perm 0755 \) -o \
          \( -type f ! -path './usr/bin/*' ! -perm 0644 \) -o \( -type d ! -perm 0755 \) \) -printf '%P %m\n')
  [[ -z $odd ]] || fail "files or folders with another mode than 0755 (programs, folders) or 0644: $odd"
  odd=$(cd "$root" && find . -mindepth 1 ! -path './usr' ! -path './usr/*' -printf '%P\n')
  [[ -z $odd ]] || fail "files outside /usr: $odd"
  [[ ! -e $root/usr/local && ! -e $root/usr/sbin ]] || fail "files in /usr/local or /usr/sbin"
  local answer
  answer=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/HalvornController" --version) ||
    fail "HalvornController --version ended with status $?"
  expect_eq "HalvornController --version" "$answer" "RTX Halvorn Controller $version"
  grep -qx 'ExecStart=/usr/bin/HalvornController --apply-profile --guard=120' \
    "$root/usr/lib/systemd/system/halvorn-apply@.service" || fail "the unit does not start the packaged program"
  grep -qx 'g halvorn-i2c -' "$root/usr/lib/sysusers.d/halvorn-controller.conf" ||
    fail "the sysusers.d file does not create the group halvorn-i2c, which the udev rule names"
}

# A scratch root in which the package manager runs the package's scripts for real: this host's
# bash is its /bin/sh, as on Fedora and Arch, and rm its one program, each with the libraries it
# needs; udevadm, systemctl, modprobe and systemd-sysusers are stand-ins that record their calls
# in /calls. /run/udev and /run/systemd/system are there, so the scripts take the paths of a
# running system. Needs root, since the package manager chroots into it; says so when not.
make_scratch_root() {
  local scratch=$1
  if ((EUID != 0)); then
    echo "$checker: skipped: the install into a scratch root needs root (the package manager chroots into it)"
    return 1
  fi
  mkdir -p "$scratch"/{bin,dev,usr/bin,etc,tmp,var/tmp,run/udev,run/systemd/system}
  # Where no device node may be made, a plain file serves the scripts' redirections as well.
  mknod -m 666 "$scratch/dev/null" c 1 3 2>/dev/null || install -m 666 /dev/null "$scratch/dev/null"
  local program library command
  for program in bash rm; do
    cp "$(command -v "$program")" "$scratch/bin/$program"
    for library in $(ldd "$(command -v "$program")" | grep -o '/[^ ]*'); do
      cp --parents -L "$library" "$scratch/"
    done
  done
  ln -s bash "$scratch/bin/sh"
  for command in udevadm systemctl modprobe systemd-sysusers; do
    printf '#!/bin/sh\necho "%s $*" >>/calls\n' "$command" >"$scratch/usr/bin/$command"
    chmod 755 "$scratch/usr/bin/$command"
  done
}

# After the install: the package's files are in the scratch root, its script applied the udev
# rule to the present devices, loaded i2c-dev and ran the further CALLS, and the sysusers.d file
# makes the group when systemd-sysusers reads it, as Fedora's rpm and Arch's pacman hook have it do.
check_scratch_installed() {  # SCRATCH PACKAGE [CALL...]
  local scratch=$1 package=$2 path
  shift 2
  for path in $(expected_files "$package"); do
    [[ -f $scratch/$path ]] || fail "the install into the scratch root left out $path"
  done
  local calls
  calls=$(cat "$scratch/calls" 2>/dev/null || true)
  for call in "udevadm control --reload-rules" "udevadm trigger --subsystem-match=i2c-dev --action=add" \
              "modprobe i2c-dev" "$@"; do
    grep -qxF "$call" <<<"$calls" || fail "the install's script did not run '$call'; it ran: $calls"
  done
  sed 's/^/  ran: /' <<<"$calls"
  if command -v systemd-sysusers >/dev/null; then
    echo "\$ systemd-sysusers --root=SCRATCH   # what rpm (4.19 on) and pacman's hook run"
    systemd-sysusers --root="$scratch" 2>&1 || fail "systemd-sysusers on the scratch root failed"
    grep -q '^halvorn-i2c:x:[0-9]*:$' "$scratch/etc/group" ||
      fail "systemd-sysusers made no group halvorn-i2c from the package's file: $(cat "$scratch/etc/group" 2>/dev/null)"
  else
    echo "$checker: skipped: systemd-sysusers is not installed; the group is not made from the package's file"
  fi
  : >"$scratch/calls"
}

# Links that enable the profile unit for two users, as `systemctl enable` makes them, and one of
# another unit, which the removal must leave.
enable_instances() {
  local units=$1/etc/systemd/system target user
  for target in multi-user suspend hibernate; do
    mkdir -p "$units/$target.target.wants"
    for user in alice bob; do
      ln -s /usr/lib/systemd/system/halvorn-apply@.service "$units/$target.target.wants/halvorn-apply@$user.service"
    done
  done
  ln -s /usr/lib/systemd/system/ssh.service "$units/multi-user.target.wants/ssh.service"
}

# After the removal, whose output is SAID: the instances were stopped, every link enabling one is
# gone and named once, the rule was taken back from the present devices, none of the package's
# files is left, the group stays, and the output says what stays.
check_scratch_removed() {
  local scratch=$1 package=$2 said=$3 path
  local calls
  calls=$(cat "$scratch/calls" 2>/dev/null || true)
  for call in "systemctl stop halvorn-apply@*.service" "udevadm control --reload-rules" \
              "udevadm trigger --subsystem-match=i2c-dev --action=change"; do
    grep -qxF "$call" <<<"$calls" || fail "the removal's scripts did not run '$call'; they ran: $calls"
  done
  sed 's/^/  ran: /' <<<"$calls"
  local left
  left=$(cd "$scratch" && find etc -type l)
  [[ $left == etc/systemd/system/multi-user.target.wants/ssh.service ]] ||
    fail "after the removal the scratch root holds the links: $left"
  for user in alice bob; do
    [[ $(grep -cxF "halvorn-controller: disabled halvorn-apply@$user.service" <<<"$said") == 1 ]] ||
      fail "the removal does not say once that it disabled $user's instance"
  done
  for path in $(expected_files "$package"); do
    [[ ! -e $scratch/$path ]] || fail "after the removal $path is left"
  done
  if command -v systemd-sysusers >/dev/null; then
    grep -q '^halvorn-i2c:' "$scratch/etc/group" || fail "the removal took the group halvorn-i2c away"
  fi
  for kept in "removed. Kept on purpose" "groupdel halvorn-i2c" "Profile.ini" "HalvornController.guard"; do
    grep -qF "$kept" <<<"$said" || fail "the removal does not say it keeps '$kept'"
  done
}
