#!/usr/bin/env bash
# Shell-level test of the zof tool: create, list, test and extract a folder tree, existing-file
# answers, damaged and foreign archives, bad arguments, a module prefix; checks exit codes and
# the extracted bytes. Usage: zof_tool_test.sh ZOF [EMULATOR]  (EMULATOR runs a Windows build).
set -u
# Messages are English unless the locale is Chinese; the checks below read the English ones.
unset LC_ALL LC_MESSAGES
export LANG=C.UTF-8
zof_bin=$1
emulator=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/zoftool.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
passed=0
failed=0

zof() { ${emulator:+"$emulator"} "$zof_bin" "$@"; }

# expect NAME CODE COMMAND...: runs the command, compares its exit code.
expect() {
    local name=$1 want=$2
    shift 2
    "$@" >"out.log" 2>"err.log"
    local got=$?
    cat out.log err.log >>all.log
    if [ "$got" = "$want" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $name: exit code $got, expected $want"
        sed 's/^/  | /' out.log err.log | head -20
    fi
}

# check NAME CONDITION...: a plain test.
check() {
    local name=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}

mkdir -p src/sub/deeper src/empty_dir "src/名字"
printf 'hello\n' >src/a.txt
: >src/zero.bin
head -c 150000 /dev/urandom >src/sub/random.bin
seq 1 30000 >src/sub/deeper/numbers.txt
printf 'unicode\n' >"src/名字/文件.txt"
printf 'Title=Test\n' >comment.txt

expect "create (-m3, comment)" 0 zof a -q -m3 -z comment.txt arc.zof src
expect "create stored" 0 zof a -q -m0 stored.zof src
expect "create solid -m5 with 256k dictionary" 0 zof a -q -m5 -s -md 256k solid.zof src
expect "create with BLAKE2sp digests" 0 zof a -q -blake2 blake.zof src
expect "list BLAKE2sp archive" 0 zof l blake.zof
check "list shows BLAKE2sp" grep -q "BLAKE2sp" out.log
expect "test BLAKE2sp archive" 0 zof t blake.zof
expect "list" 0 zof l arc.zof
check "list shows names and checksums" grep -q "numbers.txt" out.log
check "list shows CRC32" grep -q "CRC32" out.log
check "list shows the comment" grep -q "Title=Test" out.log
expect "test" 0 zof t arc.zof
for a in arc stored solid; do
    expect "extract $a" 0 zof x -q $a.zof -o "out_$a"
    check "extracted tree of $a equals the source" diff -r src "out_$a/src"
done

# Existing files: kept without an answer, replaced with -o+.
printf 'changed\n' >out_arc/src/a.txt
expect "extract over existing files, not interactive" 0 zof x -q arc.zof -o out_arc
check "existing file kept" grep -q changed out_arc/src/a.txt
expect "extract with -o+" 0 zof x -q -o+ arc.zof -o out_arc
check "existing file replaced" diff src/a.txt out_arc/src/a.txt
expect "extract selected mask" 0 zof x -q arc.zof -o out_mask 'src\sub\deeper\numbers.txt'
check "only the selected file" test -f out_mask/src/sub/deeper/numbers.txt -a ! -e out_mask/src/a.txt

# Damage: one byte of the stored random data changes; the file is not left behind. The
# random file is the last large entry, so a byte 10000 before the end lies inside its data.
cp stored.zof damaged.zof
size=$(stat -c %s damaged.zof)
printf '\x55' | dd of=damaged.zof bs=1 seek=$((size - 10000)) conv=notrunc status=none
expect "test a damaged archive" 3 zof t damaged.zof
expect "extract a damaged archive" 3 zof x -q damaged.zof -o out_damaged
check "damaged file removed" test ! -e out_damaged/src/sub/random.bin
check "undamaged files extracted" diff src/sub/deeper/numbers.txt out_damaged/src/sub/deeper/numbers.txt
head -c 5000 arc.zof >truncated.zof
expect "extract a truncated archive" 3 zof x -q truncated.zof -o out_truncated
printf 'not an archive at all' >plain.txt
expect "extract a file that is no archive" 2 zof x plain.txt -o out_plain
check "no archive is named as such" grep -q "The archive is of an unknown format or damaged" err.log
check "nothing made for it" test ! -e out_plain
expect "list a file that is no archive" 2 zof l plain.txt
expect "missing archive" 6 zof x missing.zof -o out_missing
check "missing archive named in English" grep -q "Cannot open missing.zof" err.log
zof_zh() { LANG=zh_CN.UTF-8 zof "$@"; }
expect "missing archive, Chinese locale" 6 zof_zh x missing.zof -o out_missing
check "missing archive named in Chinese" grep -q "无法打开 missing.zof" err.log

# A module in front of the archive: found by the signature search.
head -c 70000 /dev/urandom | tr -d 'Z' >module.bin
expect "create with a module prefix" 0 zof a -q -sfx module.bin setup.exe src/a.txt
expect "extract from the prefixed archive" 0 zof x -q setup.exe -o out_sfx
check "prefixed archive extracted" diff src/a.txt out_sfx/src/a.txt

# Encrypted archives. Small -kdf values keep key derivation quick; the default runs once.
pw='Pass w0rd'
expect "create with encrypted headers and BLAKE2sp" 0 zof a -q "-hp$pw" -htb -kdf 2 -z comment.txt hp.zof src
check "encrypted headers hide names" sh -c '! grep -q numbers.txt hp.zof'
check "encrypted headers hide the comment" sh -c '! grep -q Title=Test hp.zof'
expect "extract encrypted headers with the right password" 0 zof x -q "-p$pw" hp.zof -o out_hp
check "encrypted-header tree equals the source" diff -r src out_hp/src
expect "list encrypted headers with the password" 0 zof l "-p$pw" hp.zof
check "listing shows names and the comment" grep -q "numbers.txt" out.log
check "listing shows the comment" grep -q "Title=Test" out.log
expect "create with encrypted data, default count" 0 zof a -q "-p$pw" -m5 -s pdef.zof src
expect "test encrypted data, default count" 0 zof t -q "-p$pw" pdef.zof
expect "create with encrypted data" 0 zof a -q "-p$pw" -kdf 1 p.zof src
check "plain headers show names" grep -q numbers.txt p.zof
expect "list encrypted data without a password" 0 zof l p.zof
check "listing marks encrypted entries" grep -q "numbers.txt (encrypted)" out.log
expect "extract encrypted data without password or terminal" 255 zof x -q p.zof -o out_nopw
check "the missing password is named" grep -q "no password was given" err.log
check "nothing extracted without password" sh -c '[ -z "$(find out_nopw -type f 2>/dev/null)" ]'
for a in p hp; do
    expect "wrong password for $a" 11 zof x -q -pwrong $a.zof -o out_wrong_$a
    check "wrong password reported for $a" grep -q "The password for .* is incorrect" err.log
    check "no output file for $a" sh -c "[ -z \"\$(find out_wrong_$a -type f 2>/dev/null)\" ]"
    expect "test with a wrong password for $a" 11 zof t -q -pwrong $a.zof
done
expect "list encrypted headers with a wrong password" 11 zof l -pwrong hp.zof
check "no password in any output" sh -c "! grep -q '$pw' all.log"
# One byte of the stored random data changes: the keyed checksum fails, the file goes.
expect "create stored encrypted" 0 zof a -q -m0 "-p$pw" -kdf 1 pstored.zof src
cp pstored.zof ptampered.zof
size=$(stat -c %s ptampered.zof)
printf '\x55' | dd of=ptampered.zof bs=1 seek=$((size - 10000)) conv=notrunc status=none
expect "extract tampered encrypted data" 3 zof x -q "-p$pw" ptampered.zof -o out_tampered
check "tampered file removed" test ! -e out_tampered/src/sub/random.bin
check "untouched encrypted files extracted" diff src/sub/deeper/numbers.txt out_tampered/src/sub/deeper/numbers.txt
expect "kdf above 24" 2 zof a -q -pabc -kdf 25 bad.zof src
expect "kdf not a number" 2 zof a -q -pabc -kdf 1k bad.zof src
expect "password switch without terminal" 2 zof a -q -hp bad.zof src
check "asks for a terminal" grep -q "needs a terminal" err.log
expect "password longer than 127 characters" 2 zof a -q "-p$(printf 'y%.0s' $(seq 1 128))" bad.zof src

# Typed passwords on a terminal: tmux gives the tool a real terminal on a private server. The
# screen is polled for each prompt (bounded), so nothing depends on timing.
if [ -n "$emulator" ]; then
    echo "SKIP: typed passwords: the Windows build under Wine has no console to type into here"
elif ! command -v tmux >/dev/null; then
    echo "SKIP: typed passwords: tmux is not installed"
else
    # Each terminal session gets a server of its own: a new session on the socket of a server
    # that is still shutting down fails with "server exited unexpectedly".
    session=0
    sock="$work/tmux.$session.sock"
    screen() { tmux -S "$sock" capture-pane -p -S -100 2>/dev/null; }
    # wait_for TEXT [COUNT]: until TEXT is on the screen COUNT times (default 1), at most 20 s.
    wait_for() {
        local want=${2:-1} i
        for i in $(seq 1 200); do
            [ "$(screen | grep -c -- "$1")" -ge "$want" ] && return 0
            sleep 0.1
        done
        echo "  screen was:"; screen | sed 's/^/  | /'
        return 1
    }
    type_line() { tmux -S "$sock" send-keys -l -- "$1"; tmux -S "$sock" send-keys Enter; }
    run_on_terminal() {
        session=$((session + 1))
        sock="$work/tmux.$session.sock"
        tmux -S "$sock" new-session -d -x 160 -y 40 \
            "cd '$work' && $*; echo EXIT=\$?; sleep 60"
    }

    run_on_terminal "'$zof_bin' x -q p.zof -o out_tty"
    check "prompt for a typed password" wait_for "Password for"
    type_line "wrong"
    check "typed wrong password is named" wait_for "The password is incorrect"
    check "asked again after a wrong password" wait_for "Password for" 2
    type_line "$pw"
    check "typed password extracts" wait_for "EXIT=0"
    check "typed passwords are not echoed" sh -c "! (tmux -S '$sock' capture-pane -p -S -100 | grep -q -e '$pw' -e wrong)"
    check "tree extracted with a typed password" diff -r src out_tty/src
    tmux -S "$sock" kill-server

    run_on_terminal "'$zof_bin' a -q -hp -kdf 1 typed.zof src/a.txt"
    check "creation asks for the password" wait_for "Enter password"
    type_line "$pw"
    check "creation asks to confirm it" wait_for "Reenter password"
    type_line "$pw"
    check "archive made with a typed password" wait_for "EXIT=0"
    tmux -S "$sock" kill-server
    expect "typed creation password works in advance" 0 zof x -q "-p$pw" typed.zof -o out_typed
    check "typed-password archive extracted" diff src/a.txt out_typed/src/a.txt

    run_on_terminal "'$zof_bin' a -q -p -kdf 1 mismatch.zof src/a.txt"
    check "asks for the new password" wait_for "Enter password"
    type_line "one"
    check "asks to confirm" wait_for "Reenter password"
    type_line "two"
    check "different confirmation refused" wait_for "EXIT=2"
    check "mismatch is named" wait_for "do not match"
    check "no archive after a mismatch" test ! -e mismatch.zof
    tmux -S "$sock" kill-server
fi

# Volume sets: -v splits into NAME.part1.zof, NAME.part2.zof, ...; x and t take the first.
expect "create a volume set" 0 zof a -q -m0 -v 50k vol.zof src
check "volumes named part1 to part4" test -f vol.part1.zof -a -f vol.part2.zof -a -f vol.part3.zof -a -f vol.part4.zof
check "no volume above the size" sh -c 'for f in vol.part*.zof; do [ "$(wc -c <"$f")" -le 51200 ] || exit 1; done'
expect "extract a volume set" 0 zof x -q -o out_vol vol.part1.zof
check "volume set tree equals the source" diff -r src out_vol/src
expect "test a volume set" 0 zof t -q vol.part1.zof
expect "create an encrypted, compressed volume set" 0 zof a -q -m3 "-hp$pw" -kdf 2 -v 40k evol.zof src
expect "extract the encrypted volume set" 0 zof x -q "-p$pw" -o out_evol evol.part1.zof
check "encrypted volume set tree equals the source" diff -r src out_evol/src
# An installer as the first volume: setup.part1.exe, then setup.part2.zof, ...
expect "volume set behind a module" 0 zof a -q -m0 -v 120k -sfx module.bin setup.exe src
check "installer is the first volume" test -f setup.part1.exe -a -f setup.part2.zof
expect "extract from the installer as first volume" 0 zof x -q -o out_setupvol setup.part1.exe
check "installer volume set tree equals the source" diff -r src out_setupvol/src
mv vol.part2.zof vol.moved
# Without a terminal nobody can name the missing volume: the message, and the entry that could
# not be followed to its end fails (exit code 3); nothing half written stays.
expect "missing middle volume without a terminal" 3 zof x -q -o out_novol vol.part1.zof </dev/null
check "missing volume named" grep -q "A required volume is missing" err.log
check "split file not left behind" test ! -e out_novol/src/sub/deeper/numbers.txt
mv vol.moved vol.part2.zof
printf 'not an archive at all' >vol.part3.zof.bad
mv vol.part3.zof vol.part3.good && mv vol.part3.zof.bad vol.part3.zof
expect "volume that is no archive" 2 zof x -q -o out_badvol vol.part1.zof
check "split file not left behind after a bad volume" test ! -e out_badvol/src/sub/deeper/numbers.txt
mv vol.part3.good vol.part3.zof

# Links (POSIX: the source tree has real links; Wine sees them differently, so native only).
if [ -z "$emulator" ]; then
    mkdir -p lsrc/dir
    printf 'linked data\n' >lsrc/dir/file.txt
    ln -s file.txt lsrc/dir/beside
    ln -s ../dir/file.txt lsrc/dir/up
    ln -s /etc/passwd lsrc/absolute
    ln lsrc/dir/file.txt lsrc/hard.txt
    cp lsrc/dir/file.txt lsrc/same.txt
    expect "store links, hard links and copies" 0 zof a -q -ol -oh -oi links.zof lsrc
    expect "list links" 0 zof l links.zof
    check "listing shows a link" grep -q "beside -> file.txt" out.log
    check "listing shows a hard link" grep -q "hard link to" out.log
    check "listing shows a copy" grep -q "copy of" out.log
    expect "extract links" 0 zof x -q -o out_links links.zof
    check "link beside kept as a link" test "$(readlink out_links/lsrc/dir/beside)" = file.txt
    check "link up kept as a link" test "$(readlink out_links/lsrc/dir/up)" = ../dir/file.txt
    check "absolute link refused" test ! -e out_links/lsrc/absolute -a ! -L out_links/lsrc/absolute
    check "hard link shares the file" test "$(stat -c %i out_links/lsrc/hard.txt)" = "$(stat -c %i out_links/lsrc/dir/file.txt)"
    check "copy has the data" diff lsrc/same.txt out_links/lsrc/same.txt
    expect "links followed without -ol" 0 zof a -q nolinks.zof lsrc/dir
    expect "extract followed links" 0 zof x -q -o out_nolinks nolinks.zof
    check "followed link stored as a file" test -f out_nolinks/lsrc/dir/beside -a ! -L out_nolinks/lsrc/dir/beside
else
    echo "skipped: link tests need POSIX links in the source tree (not under $emulator)"
fi

# Bad command lines: one line, exit code 2.
expect "no command" 2 zof
expect "unknown command" 2 zof q arc.zof
expect "add without files" 2 zof a only.zof
expect "unknown switch" 2 zof x -zz arc.zof
expect "bad dictionary size" 2 zof a -md 3x bad.zof src
expect "help" 0 zof --help
check "help text" grep -q "Usage: zof" out.log

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
