#!/usr/bin/env bash
# The Debian package from end to end, as a school's IT staff meet it:
#   test_package.sh BUILDFOLDER SOURCEFOLDER
# builds vododa_<version>_<arch>.deb with cpack, checks its contents and dependencies (the
# manual pages in English and Chinese, the HTML manual with no broken link and its desktop
# entry among them), runs lintian (no errors), installs it with dpkg (man finds both pages),
# runs session.sh as a temporary ordinary user with an empty home (so that /usr/bin cannot
# be written and the program's folder is ~/.local/share/vododa), then purges the package and
# checks that none of its files is left.
# Needs root for dpkg and useradd: skipped (exit 77) otherwise, or when the package tools
# are missing, or when a vododa package is already installed here (never replaced).
# VODODA_PACKAGE_SHOT=FILE keeps the screenshot taken after the start from the desktop entry.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
src=$(cd "${2:?source folder}" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
say() { echo "package: $*"; }

[ "$(id -u)" -eq 0 ] || skip "dpkg -i and useradd need root"
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian readelf useradd runuser xvfb-run xdotool \
            parec sox iconv identify gio trayer pulseaudio xmllint groff lexgrog python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup installs it)"
done
if dpkg-query -W -f='${Status}' vododa 2>/dev/null | grep -q 'install ok installed'; then
  skip "a vododa package is installed on this machine; the test does not replace it"
fi

work=$(mktemp -d /tmp/vododa-package.XXXXXX)
chmod 755 "$work"
user=vododa-t$$
installed=0
cleanup() {
  set +e
  id "$user" >/dev/null 2>&1 && userdel "$user"
  [ "$installed" = 1 ] && dpkg --purge vododa >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

# ---- build ------------------------------------------------------------------------------
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/out/vododa_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"
say "built $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

# ---- contents -----------------------------------------------------------------------------
dpkg-deb -x "$deb" "$work/root"
expect=(usr/bin/vododa usr/share/applications/vododa.desktop usr/share/man/man1/vododa.1.gz
        usr/share/doc/vododa/copyright usr/share/doc/vododa/changelog.gz
        usr/share/vododa/sample-plan.qhp)
for s in shangke xiake yubei yancao guangbo wuxiu fangxue jihe yinyue jingbao; do
  expect+=(usr/share/vododa/music/$s.wav)
done
for f in "${expect[@]}"; do [ -s "$work/root/$f" ] || fail "the package lacks /$f"; done
for n in 16 22 24 32 48 64 128 256; do
  icon=$work/root/usr/share/icons/hicolor/${n}x$n/apps/vododa.png
  [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${n}x$n" ] || fail "icon ${n}x$n missing or of another size"
  # Drawn, not blank: some pixels opaque, the corners transparent.
  [ "$(convert "$icon" -alpha extract -format '%[fx:maxima]' info:)" = 1 ] || fail "icon ${n}x$n is empty"
  [ "$(convert "$icon" -alpha extract -format '%[fx:p{0,0}]' info:)" = 0 ] || fail "icon ${n}x$n has no transparent corner"
done
file "$work/root/usr/bin/vododa" | grep -q ', stripped' || fail "the program is not stripped"
desktop-file-validate "$work/root/usr/share/applications/vododa.desktop" || fail "desktop entry"
grep -qx 'Name=青禾vododa' "$work/root/usr/share/applications/vododa.desktop" || fail "desktop entry name"
grep -qx 'Icon=vododa' "$work/root/usr/share/applications/vododa.desktop" || fail "desktop entry icon"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libvlc-bin vlc-plugin-base vlc-plugin-fluidsynth fluid-soundfont-gm libqt6sql6-sqlite \
         libqt6core6 libqt6gui6 libqt6widgets6 libvlc5 libpulse0 libc6; do
  grep -qE "(^|, )$d( |,|$)" <<<"$depends" || fail "Depends lacks $d: $depends"
done
grep -q fonts-noto-cjk <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "no CJK font recommended"
grep -q xdg-utils <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "xdg-utils (the manual's entry opens it) not recommended"
say "contents, icons, desktop entry and dependencies as expected"

# ---- the manual pages: English and Chinese ---------------------------------------------------
# Each renders without a warning of groff (a line it cannot break or fill, a bad request), has
# the NAME line mandb indexes, and names exactly the commands the program takes (its --help).
help=$("$work/root/usr/bin/vododa" --help) || fail "vododa --help"
commands_of() { grep -oE -- '--[a-z]+(-[a-z]+)*' | sort -u; }
program_commands=$(commands_of <<<"$help")
for page in man1/vododa.1.gz zh_CN/man1/vododa.1.gz; do
  file=$work/root/usr/share/man/$page
  [ -s "$file" ] || fail "the package lacks /usr/share/man/$page"
  warnings=$(zcat "$file" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -k -z 2>&1) || fail "groff fails on $page"
  [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
  zcat "$file" >"$work/page.1"
  lexgrog "$work/page.1" | grep -q '"vododa - .' || fail "$page: no NAME line: $(lexgrog "$work/page.1")"
  page_commands=$(zcat "$file" | sed 's/\\-/-/g' | commands_of)
  [ "$page_commands" = "$program_commands" ] || fail "$page and vododa --help differ in the commands:
$(diff <(echo "$page_commands") <(echo "$program_commands"))"
done
zcat "$work/root/usr/share/man/man1/vododa.1.gz" | grep -q 'VODODA_HOME' || fail "the manual page lacks the environment"
zcat "$work/root/usr/share/man/zh_CN/man1/vododa.1.gz" | grep -q '学校广播系统的打铃程序' \
  || fail "the Chinese manual page is not in Chinese"
say "manual pages: English and Chinese, no groff warning, the commands of vododa --help"

# ---- the user's manual (HTML) and its menu entry ---------------------------------------------
manual=$work/root/usr/share/doc/vododa/manual
[ -s "$manual/index.html" ] && [ -s "$manual/manual.css" ] || fail "the package lacks the HTML manual"
for chapter in "$src"/docs/manual/[0-9][0-9]-*.md; do
  name=$(basename "$chapter" .md).html
  [ -s "$manual/$name" ] || fail "the package lacks the manual's $name"
done
for image in "$src"/docs/manual/images/*.png; do
  cmp -s "$image" "$manual/images/$(basename "$image")" || fail "the manual's picture $(basename "$image") is missing or differs"
done
"$src/scripts/check-manual-links" "$manual" || fail "the manual in the package has broken links"
entry=$work/root/usr/share/applications/vododa-manual.desktop
desktop-file-validate "$entry" || fail "the manual's desktop entry"
grep -qx 'Name=青禾vododa 使用说明' "$entry" || fail "the manual's desktop entry name"
opens=$(sed -n 's/^Exec=xdg-open //p' "$entry")
[ -n "$opens" ] && [ -s "$work/root$opens" ] || fail "the manual's desktop entry opens '$opens', not a page of the package"
docbase=$work/root/usr/share/doc-base/vododa-manual
[ -s "$docbase" ] || fail "the package lacks /usr/share/doc-base/vododa-manual"
for f in $(sed -n 's/^\(Index\|Files\): //p' "$docbase"); do
  compgen -G "$work/root$f" >/dev/null || fail "doc-base names $f, which the package lacks"
done
say "the HTML manual: every page and picture, no broken link; its desktop entry valid"

# ---- the privileged helpers and their polkit actions ---------------------------------------
wakeHelper=usr/libexec/vododa/vododa-wake-helper
logonHelper=usr/libexec/vododa/vododa-logon-helper
policy=usr/share/polkit-1/actions/org.vododa.privhelper.policy
commands=(wake-set wake-clear autologon-on autologon-off)
for helper in "$wakeHelper" "$logonHelper"; do
  # Owner and mode as dpkg installs them: the package's own listing.
  listed=$(dpkg-deb -c "$deb" | awk -v f="./$helper" '$6 == f')
  [ -n "$listed" ] || fail "the package lacks /$helper"
  read -r mode owner _ <<<"$listed"
  [ "$mode" = "-rwxr-xr-x" ] || fail "/$helper has mode $mode, not -rwxr-xr-x (never setuid)"
  [ "$owner" = "root/root" ] || fail "/$helper belongs to $owner, not root/root"
  file "$work/root/$helper" | grep -q ', stripped' || fail "/$helper is not stripped"
  # Built as a program run as root should be: position-independent, its relocations done
  # at start and then read-only.
  readelf -hW "$work/root/$helper" | grep -qE 'Type: +DYN' || fail "/$helper is not position-independent"
  readelf -dW "$work/root/$helper" | grep -qE '\(FLAGS_1\).*\bPIE\b' || fail "/$helper is not a PIE"
  readelf -dW "$work/root/$helper" | grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*\bNOW\b' \
    || fail "/$helper is not linked with BIND_NOW"
  readelf -lW "$work/root/$helper" | grep -q GNU_RELRO || fail "/$helper has no RELRO segment"
  if readelf -sW --dyn-syms "$work/root/$helper" | grep -qE '__(a|ub)san_'; then
    fail "/$helper carries a sanitizer"
  fi
done
[ -s "$work/root/$policy" ] || fail "the package lacks /$policy"
dtd=/usr/share/polkit-1/policyconfig-1.dtd
if [ -f "$dtd" ]; then
  xmllint --noout --dtdvalid "$dtd" "$work/root/$policy" || fail "the policy is not valid by $dtd"
else
  xmllint --noout "$work/root/$policy" || fail "the policy is not well-formed XML"
  say "policy: checked as XML only ($dtd is missing: polkitd is not installed)"
fi
actionValue() {  # actionValue COMMAND XPATH-BELOW-THE-ACTION
  xmllint --xpath "string(//action[@id='org.vododa.privhelper.$1']/$2)" "$work/root/$policy"
}
for c in "${commands[@]}"; do
  case $c in wake-*) helper=$wakeHelper want=yes ;; *) helper=$logonHelper want=auth_admin ;; esac
  [ "$(actionValue "$c" "annotate[@key='org.freedesktop.policykit.exec.path']")" = "/$helper" ] \
    || fail "policy action $c is not bound to /$helper"
  [ "$(actionValue "$c" "annotate[@key='org.freedesktop.policykit.exec.argv1']")" = "$c" ] \
    || fail "policy action $c is not bound to the command $c"
  got="$(actionValue "$c" defaults/allow_any) $(actionValue "$c" defaults/allow_inactive) $(actionValue "$c" defaults/allow_active)"
  [ "$got" = "no no $want" ] || fail "policy action $c allows any/inactive/active: $got, not no no $want"
done
[ "$(xmllint --xpath 'count(//action)' "$work/root/$policy")" = "${#commands[@]}" ] \
  || fail "the policy has other actions than ${commands[*]}"
grep -q 'policykit-1 (<< 0.105)' <<<"$(dpkg-deb -f "$deb" Breaks)" || fail "an old polkit is not kept out"
say "helpers root/root 0755, PIE, BIND_NOW, RELRO; policy valid with one action per command"

# ---- lintian ------------------------------------------------------------------------------
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
say "lintian: no errors$( [ -s "$work/lintian.log" ] && printf '; it says:\n' && cat "$work/lintian.log")"

# ---- install, run as an ordinary user ------------------------------------------------------
installed=1
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
dpkg -L vododa | sort >"$work/files"
say "installed with dpkg"

# man finds both pages: the Chinese one for man -L zh_CN, the English one otherwise.
if command -v man >/dev/null; then
  [ "$(man -L zh_CN -w vododa)" = /usr/share/man/zh_CN/man1/vododa.1.gz ] \
    || fail "man -L zh_CN finds $(man -L zh_CN -w vododa 2>&1), not the Chinese page"
  [ "$(LANGUAGE= LC_ALL=C.UTF-8 man -w vododa)" = /usr/share/man/man1/vododa.1.gz ] \
    || fail "man finds $(LC_ALL=C.UTF-8 man -w vododa 2>&1), not the English page"
  MANWIDTH=80 LC_ALL=C.UTF-8 man -L zh_CN vododa 2>&1 | grep -q '学校广播系统的打铃程序' \
    || fail "man -L zh_CN vododa does not show the Chinese page"
  say "man -L zh_CN vododa shows the Chinese page"
fi

# polkit itself lists the helper's actions, where it runs (polkitd on a system bus).
if command -v pkaction >/dev/null && pkaction --action-id org.freedesktop.policykit.exec >/dev/null 2>&1; then
  for c in "${commands[@]}"; do
    pkaction --action-id "org.vododa.privhelper.$c" --verbose >"$work/pkaction.log" 2>&1 \
      || { cat "$work/pkaction.log" >&2; fail "pkaction does not know org.vododa.privhelper.$c"; }
    case $c in wake-*) want=yes ;; *) want=auth_admin ;; esac
    grep -qE "implicit active: +$want\$" "$work/pkaction.log" || fail "pkaction: $c is not $want for the active session"
  done
  say "pkaction lists the helper's actions"
else
  say "pkaction: skipped, polkit does not run here (no polkitd on a system bus)"
fi

home=$work/home
useradd --no-create-home --home-dir "$home" --shell /bin/sh --user-group "$user"
mkdir -m 700 "$home"
chown "$user:" "$home"
mkdir "$work/session"
chown "$user:" "$work/session"
cp "$src/tests/package/session.sh" "$src/scripts/with-pulse" "$work/"
chmod 755 "$work/session.sh" "$work/with-pulse"
runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
  LANG=C.UTF-8 LC_ALL=C.UTF-8 VODODA_POWER=dry-run \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/with-pulse" "$work/session.sh" "$work/session" \
  || fail "the installed program, run as $user"
if [ -n "${VODODA_PACKAGE_SHOT:-}" ]; then cp "$work/session/screen.png" "$VODODA_PACKAGE_SHOT"; fi

# ---- purge ---------------------------------------------------------------------------------
dpkg --purge vododa >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
installed=0
left=()
while read -r f; do
  [ -e "$f" ] && [ ! -d "$f" ] && left+=("$f")
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
[ ! -e /usr/share/vododa ] || fail "/usr/share/vododa is left behind"
say "purged: no file of the package is left"
