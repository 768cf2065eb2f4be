#!/usr/bin/env bash
# The Windows installer under Wine, one step of the sequence a user goes through per call:
#   installer-test.sh STEP
# with STEP one of install, contents, host, upgrade, uninstall, run in this order in one Wine
# prefix (CTest orders them: tests/windows/CMakeLists.txt). The environment names the rest:
#   QUILLMERE_WINE_RUN          tests/windows/wine-run.sh
#   QUILLMERE_INSTALL_PREFIX    the Wine prefix, made afresh by "install"
#   QUILLMERE_INSTALLER         the built installer
#   QUILLMERE_OLDER_INSTALLER   the same installer built as an older version (1.0.0)
#   QUILLMERE_IDENTITY          the build's identity.sh (product, company, version, bundle)
#   QUILLMERE_MODULE            the built DLL, QUILLMERE_PRESET_DIR the factory presets,
#   QUILLMERE_LICENSE           the repository's LICENSE
#   QUILLMERE_HOST_TESTS        quillmere_host_tests.exe, QUILLMERE_WINDRES windres
set -uo pipefail

step=$1
# shellcheck source=/dev/null
source "$QUILLMERE_IDENTITY"
prefix=$QUILLMERE_INSTALL_PREFIX
drive_c=$prefix/drive_c
bundle=$drive_c/Program\ Files/Common\ Files/VST3/$QUILLMERE_BUNDLE_NAME
dll=$bundle/Contents/x86_64-win/$QUILLMERE_PRODUCT_NAME.vst3
presets=$drive_c/ProgramData/VST3\ Presets/$QUILLMERE_COMPANY_NAME/$QUILLMERE_PRODUCT_NAME
program_folder=$drive_c/Program\ Files/$QUILLMERE_COMPANY_NAME/$QUILLMERE_PRODUCT_NAME
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$QUILLMERE_COMPANY_NAME $QUILLMERE_PRODUCT_NAME"
user_preset="$presets/My Own Voice.vstpreset"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

wine() { "$QUILLMERE_WINE_RUN" "$prefix" "$@"; }
# Waits for every program of the prefix to end (the uninstaller copies itself and returns at once).
settle() { WINEPREFIX=$prefix /usr/lib/wine/wineserver -w; }

# The value of one entry of the uninstall key ("" when missing).
entry() {
    wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 \{4\}REG_[A-Z_]* \{4\}//p"
}

# Runs an installer silently and waits for it; echoes its exit status.
install_silently() {
    wine "Z:$1" /S >/dev/null 2>&1
    local status=$?
    settle
    echo "$status"
}

expect_installed() {
    local version=$1
    [ -f "$dll" ] || fail "no module at $dll"
    cmp -s "$dll" "$QUILLMERE_MODULE" || fail "the installed module differs from the built one"
    local count=0 preset
    for preset in "$QUILLMERE_PRESET_DIR"/*.vstpreset; do
        count=$((count + 1))
        cmp -s "$preset" "$presets/$(basename "$preset")" || fail "factory preset $(basename "$preset") missing or changed"
    done
    [ "$count" -eq 5 ] || fail "$count factory presets built, not five"
    cmp -s "$QUILLMERE_LICENSE" "$program_folder/LICENSE.txt" || fail "LICENSE.txt missing or changed"
    grep -q "$QUILLMERE_PRODUCT_NAME" "$program_folder/README.txt" 2>/dev/null || fail "no readme"
    [ "$(entry DisplayName)" = "$QUILLMERE_PRODUCT_NAME" ] || fail "DisplayName is '$(entry DisplayName)'"
    [ "$(entry Publisher)" = "$QUILLMERE_COMPANY_NAME" ] || fail "Publisher is '$(entry Publisher)'"
    [ "$(entry DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(entry DisplayVersion)', not $version"
}

case $step in
install)
    rm -rf "$prefix"
    wine cmd /c exit 0 || { echo "no Wine prefix"; exit 1; }
    status=$(install_silently "$QUILLMERE_INSTALLER")
    [ "$status" = 0 ] || fail "the silent install exited with $status"
    [ -f "$dll" ] || fail "nothing installed at $bundle"
    ;;

contents)
    expect_installed "$QUILLMERE_VERSION"
    # Exactly our files under the bundle and the preset folder.
    listed=$(cd "$bundle/.." && find "$QUILLMERE_BUNDLE_NAME" -type f | sort)
    expected=$(cd "$(dirname "$QUILLMERE_MODULE")/../.." && find . -type f | sed "s|^\.|$QUILLMERE_BUNDLE_NAME|" | sort)
    [ "$listed" = "$expected" ] || fail "the installed bundle holds [$listed], the built one [$expected]"
    uninstall=$(entry UninstallString)
    expected_uninstall="\"C:\\Program Files\\$QUILLMERE_COMPANY_NAME\\$QUILLMERE_PRODUCT_NAME\\Uninstall.exe\""
    [ "$uninstall" = "$expected_uninstall" ] || fail "UninstallString is '$uninstall'"
    [ -f "$program_folder/Uninstall.exe" ] || fail "no uninstaller in $program_folder"
    [ "$(entry QuietUninstallString)" = "$expected_uninstall /S" ] || fail "QuietUninstallString is '$(entry QuietUninstallString)'"
    # The size in KiB, as Windows' list shows it: about what was installed.
    size_kib=$(($(entry EstimatedSize)))
    installed_kib=$(du -sk --apparent-size "$bundle" "$presets" "$program_folder" | awk '{ s += $1 } END { print s }')
    if [ "$size_kib" -lt $((installed_kib * 9 / 10)) ] || [ "$size_kib" -gt $((installed_kib * 11 / 10)) ]; then
        fail "EstimatedSize is $size_kib KiB; $installed_kib KiB were installed"
    fi
    # The installer's own version resource carries the module's identity.
    resource=$("$QUILLMERE_WINDRES" -i "$QUILLMERE_INSTALLER" -J coff -O rc 2>/dev/null)
    for expected_line in "FILEVERSION ${QUILLMERE_VERSION//./, }, 0" \
        "VALUE \"CompanyName\", \"$QUILLMERE_COMPANY_NAME\"" \
        "VALUE \"ProductName\", \"$QUILLMERE_PRODUCT_NAME\"" \
        "VALUE \"FileDescription\", \"$QUILLMERE_PRODUCT_NAME\"" \
        "VALUE \"ProductVersion\", \"$QUILLMERE_VERSION\"" \
        "VALUE \"FileVersion\", \"$QUILLMERE_VERSION\""; do
        grep -qF "$expected_line" <<<"$resource" || fail "the installer's version resource lacks: $expected_line"
    done
    grep -qE "VALUE \"LegalCopyright\", \"[^\"]*$QUILLMERE_COMPANY_NAME" <<<"$resource" \
        || fail "the installer's legal notice does not name $QUILLMERE_COMPANY_NAME"
    ;;

host)
    # The installed bundle and presets, where hosts find them, through the host-boundary suites.
    QUILLMERE_VST3_BUNDLE="C:/Program Files/Common Files/VST3/$QUILLMERE_BUNDLE_NAME" \
        QUILLMERE_FACTORY_PRESET_DIR="C:/ProgramData/VST3 Presets/$QUILLMERE_COMPANY_NAME/$QUILLMERE_PRODUCT_NAME" \
        wine "Z:$QUILLMERE_HOST_TESTS" --gtest_brief=1 || fail "the installed bundle fails the host-boundary suites"
    ;;

upgrade)
    # A user's own preset beside the factory ones, then the same version again.
    printf 'a preset the user saved\n' >"$user_preset"
    status=$(install_silently "$QUILLMERE_INSTALLER")
    [ "$status" = 0 ] || fail "installing over the same version exited with $status"
    expect_installed "$QUILLMERE_VERSION"

    # An older version is refused over this one, and changes nothing.
    status=$(install_silently "$QUILLMERE_OLDER_INSTALLER")
    [ "$status" = 3 ] || fail "the older installer over $QUILLMERE_VERSION exited with $status, not 3 (refused)"
    expect_installed "$QUILLMERE_VERSION"

    # From the older version up: remove this one, install the older, then this one over it.
    wine "C:\\Program Files\\$QUILLMERE_COMPANY_NAME\\$QUILLMERE_PRODUCT_NAME\\Uninstall.exe" /S
    settle
    status=$(install_silently "$QUILLMERE_OLDER_INSTALLER")
    [ "$status" = 0 ] || fail "the older installer exited with $status"
    [ "$(entry DisplayVersion)" = 1.0.0 ] || fail "the older installer registered '$(entry DisplayVersion)'"
    status=$(install_silently "$QUILLMERE_INSTALLER")
    [ "$status" = 0 ] || fail "installing over the older version exited with $status"
    expect_installed "$QUILLMERE_VERSION"
    keys=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' \
        | grep -c "$QUILLMERE_PRODUCT_NAME")
    [ "$keys" = 1 ] || fail "$keys uninstall entries name the product after the upgrade"
    [ -f "$user_preset" ] || fail "installing again lost the user's preset"
    ;;

uninstall)
    [ -f "$user_preset" ] || printf 'a preset the user saved\n' >"$user_preset"
    quiet=$(entry QuietUninstallString)
    [ -n "$quiet" ] || fail "no QuietUninstallString to run"
    command=${quiet% /S}
    command=${command//\"/}
    wine "$command" /S || fail "the silent uninstall failed"
    settle
    [ -f "$user_preset" ] || fail "the uninstaller removed the user's preset"
    left=$(cd "$presets" 2>/dev/null && ls)
    [ "$left" = "$(basename "$user_preset")" ] || fail "the preset folder holds [$left], not only the user's preset"
    for ours in "$bundle" "$program_folder" "$drive_c/Program Files/$QUILLMERE_COMPANY_NAME"; do
        [ ! -e "$ours" ] || fail "left behind: $ours"
    done
    wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
    # Nothing else anywhere in the prefix names the product, but the user's preset and its folder.
    others=$(find "$drive_c" -iname "*${QUILLMERE_PRODUCT_NAME}*" ! -path "$presets" ! -path "$user_preset")
    [ -z "$others" ] || fail "left behind: $others"
    # The prefix has served its turn (the next run's first step makes a fresh one); kept when a
    # check failed, to be looked into.
    if [ "$failures" -eq 0 ]; then
        WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null
        settle
        rm -rf "$prefix"
    fi
    ;;

*)
    echo "installer-test.sh: unknown step $step" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ]
