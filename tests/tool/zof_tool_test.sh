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
# Two threads (the packed data checked beside the packing) give the archive one thread gives.
expect "create -m3 with two threads" 0 zof a -q -m3 -mt2 -z comment.txt arc2.zof src
check "two threads, -m3: the same archive" cmp -s arc.zof arc2.zof
expect "create solid -m5 with two threads" 0 zof a -q -m5 -mt2 -s -md 256k solid2.zof src
check "two threads, solid -m5: the same archive" cmp -s solid.zof solid2.zof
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

# Damage: one byte of the stored random data changes (all its bits flipped, so it differs
# whatever it was); the file is not left behind. The random file is the last large entry, so a
# byte 10000 before the end lies inside its data.
cp stored.zof damaged.zof
at=$(($(stat -c %s damaged.zof) - 10000))
byte=$(od -An -tu1 -j "$at" -N1 damaged.zof | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xFF)))" | dd of=damaged.zof bs=1 seek="$at" conv=notrunc status=none
check "the damaged byte differs" test "$(od -An -tu1 -j "$at" -N1 damaged.zof | tr -d ' ')" != "$byte"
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
expect "password switch without terminal" 2 zof a -q -hp bad.zof src </dev/null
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

    # Control characters from an archive (names, comment) are shown escaped on a terminal.
    mkdir -p escsrc
    printf 'x\n' >"escsrc/red$(printf '\033')[31mX.txt"
    printf 'note \033]0;title\007 end\n' >esc_comment.txt
    expect "create an archive with escape sequences" 0 zof a -q -z esc_comment.txt esc.zof escsrc
    run_on_terminal "'$zof_bin' l esc.zof"
    check "listing done on a terminal" wait_for "EXIT=0"
    check "name shown escaped" sh -c "tmux -S '$sock' capture-pane -p -S -100 | grep -qF 'red\\x1b[31mX.txt'"
    check "comment shown escaped" sh -c "tmux -S '$sock' capture-pane -p -S -100 | grep -qF 'note \\x1b]0;title\\x07 end'"
    tmux -S "$sock" kill-server
    expect "list escape sequences to a file" 0 zof l esc.zof
    check "a file gets the name as it is" grep -q "red$(printf '\033')\[31mX.txt" out.log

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

# -os and -ow store what only Windows keeps (alternate streams, security descriptors); elsewhere
# the tool says they do not apply and makes the archive without them.
if [ -z "$emulator" ]; then
    expect "-os and -ow where they do not apply" 0 zof a -q -os -ow extras.zof src/a.txt
    check "-os said not applicable" grep -q -- "-os is not applicable on this system" err.log
    check "-ow said not applicable" grep -q -- "-ow is not applicable on this system" err.log
    expect "extract what -os and -ow made" 0 zof x -q -o out_extras extras.zof
    check "file of the -os -ow archive" diff src/a.txt out_extras/src/a.txt
else
    expect "-ow stores the security descriptor" 0 zof a -q -ow extras.zof src/a.txt
    check "a security descriptor was stored" grep -q ACL extras.zof
    expect "extract and apply the security descriptor" 0 zof x -q -o out_extras extras.zof
    check "file of the -ow archive" diff src/a.txt out_extras/src/a.txt
    mkdir -p osrc
    printf 'main\n' >osrc/f.txt
    printf 'side\n' >"osrc/f.txt:s"
    expect "-os stores what streams the system lists" 0 zof a -q -os streams.zof osrc/f.txt
    if grep -q STM streams.zof; then
        expect "extract a file with its stream" 0 zof x -q -o out_streams streams.zof
        check "the stream came back" diff "osrc/f.txt:s" "out_streams/osrc/f.txt:s"
    else
        echo "SKIP: -os under $emulator: this system keeps no alternate data streams (a name f.txt:s is a file of its own, and the stream listing of f.txt is empty)"
    fi
fi

# The older 1.5 container: stored entries, the comment, method-4 encryption of data and of
# headers. This format keeps no password check value, so a wrong password shows as checksum
# errors (exit code 3) and leaves no file behind.
expect "create 1.5 format with a comment" 0 zof a -q -f15 -z comment.txt old.zof src
expect "list 1.5 format" 0 zof l old.zof
check "1.5 listing shows the comment" grep -q "Title=Test" out.log
check "1.5 listing shows unicode names" grep -q "文件.txt" out.log
expect "test 1.5 format" 0 zof t old.zof
expect "extract 1.5 format" 0 zof x -q old.zof -o out_old
check "1.5 tree equals the source" diff -r src out_old/src
expect "create 1.5 format, stored" 0 zof a -q -f15 -m0 oldstored.zof src
expect "create 1.5 format, solid -m5" 0 zof a -q -f15 -m5 -s oldsolid.zof src
check "compressed 1.5 archive is smaller than the stored one" test "$(stat -c %s oldsolid.zof)" -lt "$(stat -c %s oldstored.zof)"
for a in oldstored oldsolid; do
    expect "extract $a" 0 zof x -q $a.zof -o "out_$a"
    check "extracted tree of $a equals the source" diff -r src "out_$a/src"
done
expect "1.5 format refuses a dictionary above 4m" 2 zof a -q -f15 -md 8m bad.zof src
# 1.5 volume sets are numbered in the extension: NAME.zof, NAME.z00, NAME.z01, ...
expect "create a 1.5 volume set" 0 zof a -q -f15 -m0 -v 50k oldvol.zof src
check "1.5 volumes named zof, z00 to z02" test -f oldvol.zof -a -f oldvol.z00 -a -f oldvol.z01 -a -f oldvol.z02
check "no 1.5 volume above the size" sh -c 'for f in oldvol.zof oldvol.z0*; do [ "$(wc -c <"$f")" -le 51200 ] || exit 1; done'
expect "extract a 1.5 volume set" 0 zof x -q -o out_oldvol oldvol.zof
check "1.5 volume set tree equals the source" diff -r src out_oldvol/src
expect "create an encrypted, compressed 1.5 volume set" 0 zof a -q -f15 -m3 "-hp$pw" -z comment.txt -v 30k oldevol.zof src
expect "test the encrypted 1.5 volume set" 0 zof t -q "-p$pw" oldevol.zof
expect "extract the encrypted 1.5 volume set" 0 zof x -q "-p$pw" -o out_oldevol oldevol.zof
check "encrypted 1.5 volume set tree equals the source" diff -r src out_oldevol/src
mv oldvol.z00 oldvol.moved
expect "missing 1.5 volume without a terminal" 3 zof x -q -o out_oldnovol oldvol.zof </dev/null
check "missing 1.5 volume named" grep -q "A required volume is missing" err.log
mv oldvol.moved oldvol.z00
expect "create 1.5 format with encrypted data" 0 zof a -q -f15 -m0 "-p$pw" oldp.zof src
expect "extract 1.5 encrypted data" 0 zof x -q "-p$pw" oldp.zof -o out_oldp
check "1.5 encrypted tree equals the source" diff -r src out_oldp/src
expect "create 1.5 format with encrypted headers" 0 zof a -q -f15 -s "-hp$pw" -z comment.txt oldhp.zof src
check "1.5 encrypted headers hide names" sh -c '! grep -q numbers.txt oldhp.zof'
check "1.5 encrypted headers hide the comment" sh -c '! grep -q Title=Test oldhp.zof'
expect "list 1.5 encrypted headers" 0 zof l "-p$pw" oldhp.zof
check "1.5 listing of encrypted headers shows the comment" grep -q "Title=Test" out.log
expect "extract 1.5 encrypted headers" 0 zof x -q "-p$pw" oldhp.zof -o out_oldhp
check "1.5 encrypted-header tree equals the source" diff -r src out_oldhp/src
for a in oldp oldhp; do
    expect "wrong password for $a" 3 zof x -q -pwrong $a.zof -o out_wrong_$a
    # An empty file has no data to decrypt or to fail: only it may appear.
    check "no output file for $a" sh -c "[ -z \"\$(find out_wrong_$a -type f -size +0 2>/dev/null)\" ]"
    expect "test with a wrong password for $a" 3 zof t -q -pwrong $a.zof
done
cp oldstored.zof olddamaged.zof
size=$(stat -c %s olddamaged.zof)
printf '\x55' | dd of=olddamaged.zof bs=1 seek=$((size - 10000)) conv=notrunc status=none
ls -R >before.lst
expect "test a damaged 1.5 archive" 3 zof t olddamaged.zof
ls -R >after.lst
check "testing a damaged 1.5 archive left nothing behind" sh -c 'diff before.lst after.lst | grep -v -e out.log -e err.log -e all.log -e after.lst | grep -q "^[<>]" && exit 1 || exit 0'
expect "extract a damaged 1.5 archive" 3 zof x -q olddamaged.zof -o out_olddamaged
check "damaged 1.5 file removed" test ! -e out_olddamaged/src/sub/random.bin
check "undamaged 1.5 files extracted" diff src/sub/deeper/numbers.txt out_olddamaged/src/sub/deeper/numbers.txt
expect "1.5 format refuses BLAKE2sp" 2 zof a -q -f15 -htb bad.zof src
expect "1.5 format refuses -kdf" 2 zof a -q -f15 -pabc -kdf 3 bad.zof src
expect "5.0 format still the default with -f50" 0 zof a -q -f50 f50.zof src/a.txt
check "-f50 writes the 5.0 signature" sh -c 'head -c 8 f50.zof | od -An -tx1 | grep -q "1a 07 01 00"'

# Hostile destinations: links planted before the run, the archive itself, a FIFO, a kill in the
# middle, names that meet after the name rules. Nothing outside the destination may change.
mkdir -p hsrc/sub
printf 'alpha\n' >hsrc/a.txt
printf 'deep\n' >hsrc/sub/deep.txt
expect "create the hostile-test archive" 0 zof a -q h.zof hsrc
# Files only, no folder entries: the files alone name the folders on their way.
expect "create an archive without folder entries" 0 zof a -q hfiles.zof hsrc/sub/deep.txt hsrc/a.txt
mkdir outside
printf 'precious\n' >outside/victim.txt
if ! ln -s "$work/outside" probe_link 2>/dev/null; then
    echo "SKIP: planted links: symbolic links cannot be made here"
else
    rm probe_link
    for mode in -o+ -o-; do
        d=dest_dirlink$mode
        mkdir -p $d/hsrc && ln -s "$work/outside" $d/hsrc/sub
        expect "folder link on the way ($mode)" 9 zof x -q $mode hfiles.zof -o $d
        check "nothing written through the folder link ($mode)" test ! -e outside/deep.txt
        check "the link is named ($mode)" grep -q "hsrc.sub.*leads through a link" err.log
        check "entries beside the link extracted ($mode)" diff hsrc/a.txt $d/hsrc/a.txt
        d=dest_filelink$mode
        mkdir -p $d/hsrc && ln -s "$work/outside/victim.txt" $d/hsrc/a.txt
        ln -s "$work/outside/created.txt" $d/hsrc/dangling.txt
        expect "file link at the output name ($mode)" 0 zof x -q $mode h.zof -o $d
        check "link target untouched ($mode)" grep -q precious outside/victim.txt
        check "dangling link target not created ($mode)" test ! -e outside/created.txt
    done
    check "-o+ replaces the link by the file" sh -c '[ ! -L dest_filelink-o+/hsrc/a.txt ] && diff hsrc/a.txt dest_filelink-o+/hsrc/a.txt'
    check "-o- keeps the link" test -L dest_filelink-o-/hsrc/a.txt
    # A folder entry at a link: with -o+ a real folder takes the link's place.
    mkdir -p dest_folderlink && ln -s "$work/outside" dest_folderlink/hsrc
    if [ -z "$emulator" ]; then
        expect "folder entry at a link, -o+" 0 zof x -q -o+ h.zof -o dest_folderlink
        check "a real folder replaced the link" sh -c '[ -d dest_folderlink/hsrc ] && [ ! -L dest_folderlink/hsrc ]'
    else
        # Wine opens what a host link points to even when asked for the link itself, so the
        # link cannot be removed safely: it is kept and what lies below it refused.
        echo "SKIP: folder link replaced by a folder: Wine cannot remove a host link by itself"
        expect "folder entry at a link, -o+ (kept under Wine)" 9 zof x -q -o+ h.zof -o dest_folderlink
    fi
    check "nothing extracted outside" sh -c '[ "$(ls outside)" = victim.txt ]'
    # A damaged entry under a planted link: its removal must not reach outside.
    mkdir -p dest_damaged/src && ln -s "$work/outside" dest_damaged/src/sub
    cp outside/victim.txt outside/random.bin
    expect "damaged entry under a folder link" 9 zof x -q -o+ damaged.zof -o dest_damaged 'src\sub\random.bin'
    check "outside file of the damaged entry's name kept" cmp -s outside/victim.txt outside/random.bin
fi

# Extracting an archive into its own folder, with an entry of its own name.
mkdir -p selfdir selfsrc
printf 'entry\n' >selfsrc/self.zof
printf 'later\n' >selfsrc/later.txt
(cd selfsrc && zof a -q ../selfdir/self.zof self.zof later.txt) >/dev/null 2>&1
cp selfdir/self.zof self.copy
expect "entry named like the archive, -o+" 9 zof x -q -o+ selfdir/self.zof -o selfdir
check "the archive is intact" cmp -s selfdir/self.zof self.copy
check "the refusal is named" grep -q "it is an archive being read" err.log
check "later entries extracted" diff selfsrc/later.txt selfdir/later.txt

# Two entries that meet under one name after the name rules.
mkdir -p colsrc
printf 'one\n' >colsrc/name
printf 'two\n' >"colsrc/name."
if [ -e "colsrc/name." ] && zof a -q col.zof colsrc >/dev/null 2>&1 && zof l col.zof | grep -q 'name\.$'; then
    expect "colliding names reported" 1 zof x -q col.zof -o out_col
    check "the collision is named" grep -q "is taken by another file of this extraction" err.log
else
    echo "SKIP: colliding names: a name ending in a dot cannot be stored here"
fi

# Messages show the system's separators.
expect "extract for the message check" 0 zof x -q h.zof -o out_msg
expect "existing file kept, message" 0 zof x -q h.zof -o out_msg
if [ -z "$emulator" ]; then
    check "messages show / separators" grep -q "out_msg/hsrc/a.txt" err.log
fi

if [ -n "$emulator" ]; then
    echo "SKIP: FIFO, kill and terminal checks: POSIX features, not run under Wine"
else
    mkdir -p dest_fifo/hsrc
    mkfifo dest_fifo/hsrc/a.txt
    for mode in -o+ -o-; do
        expect "FIFO at an output name ($mode)" 9 timeout 60 "$zof_bin" x -q $mode h.zof -o dest_fifo
        check "the FIFO is named ($mode)" grep -q "not a regular file" err.log
    done
    check "the FIFO stays" test -p dest_fifo/hsrc/a.txt

    # A read-only folder entry: its own files are written before it turns read-only. Root may
    # write anywhere, so a root run checks it as an ordinary user.
    # `zof a` never stores a folder read-only, so the archive with such an entry comes from the
    # hostile-archive maker (rofolder.zof: rosrc/locked read-only, rosrc/locked/f.txt inside).
    mkdir -p rosrc/locked && printf 'in\n' >rosrc/locked/f.txt
    if [ -n "${ZOF_HOSTILE_ARCHIVES:-}" ]; then
        expect "write the archive with a read-only folder" 0 ${emulator:+"$emulator"} "$ZOF_HOSTILE_ARCHIVES"
        cp rofolder.zof ro.zof
    fi
    as_user=""
    if [ ! -f ro.zof ]; then
        as_user=none
    elif [ "$(id -u)" = 0 ]; then
        if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$zof_bin"; then
            as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
        else
            as_user=none
        fi
    fi
    if [ "$as_user" = none ]; then
        echo "SKIP: read-only folder: no archive with a read-only folder (ZOF_HOSTILE_ARCHIVES unset), or running as root and no ordinary user can run the tool"
    else
        chmod 755 "$work" && mkdir -m 777 ro_out
        expect "extract a read-only folder as an ordinary user" 0 $as_user "$zof_bin" x -q ro.zof -o ro_out
        check "the read-only folder's file extracted" diff rosrc/locked/f.txt ro_out/rosrc/locked/f.txt
        check "the folder is read-only afterwards" sh -c '[ "$(stat -c %A ro_out/rosrc/locked | cut -c3)" = - ]'
        chmod -R u+w ro_out
    fi

    # A kill during extraction: the file in progress never appears under its own name, and a
    # termination request ends the run like a break (255), the partial file removed.
    head -c 200000000 /dev/zero | tr '\0' 'z' >big.bin
    head -c 3000000 /dev/urandom >>big.bin
    expect "create a large archive" 0 zof a -q -m0 big.zof big.bin
    rm big.bin
    for sig in KILL TERM; do
        rm -rf out_kill && mkdir out_kill
        "$zof_bin" x -q big.zof -o out_kill >/dev/null 2>&1 &
        pid=$!
        for i in $(seq 1 400); do
            ls out_kill | grep -q '^~zof' && break
            sleep 0.05
        done
        kill -$sig $pid
        wait $pid 2>/dev/null
        code=$?
        check "no file under the final name after SIG$sig" test ! -e out_kill/big.bin
        if [ $sig = TERM ]; then
            check "SIGTERM ends the run with 255 (got $code)" test "$code" = 255
            check "SIGTERM removes the partial file" sh -c '[ -z "$(ls -A out_kill)" ]'
        fi
    done
    rm -f big.zof
fi

# Archives that attack resources, made by the project's writer (hostile_archives).
if [ -n "${ZOF_HOSTILE_ARCHIVES:-}" ]; then
    expect "write the hostile archives" 0 ${emulator:+"$emulator"} "$ZOF_HOSTILE_ARCHIVES"
    expect "test a solid archive stepping its dictionary up" 0 zof t -q stepped.zof
    if [ -z "$emulator" ] && ldd "$zof_bin" 2>/dev/null | grep -q libasan; then
        # Two keys at the largest count cost over half a minute of CPU with the sanitizers;
        # the round-trip test checks the same bound with an allowance scaled to cheap keys.
        echo "SKIP: key derivation bomb: a sanitizer build derives keys too slowly"
    else
        expect "key derivation bomb with a wrong password" 11 zof t -q -pwrong kdfbomb.zof
        check "bomb: entries past the derivation allowance are skipped by name" \
            test "$(grep -c 'key derivation work' err.log)" = 10
        check "bomb: the skipped entries are named" grep -q "bomb11.bin" err.log
    fi
else
    echo "SKIP: hostile archives: ZOF_HOSTILE_ARCHIVES is not set"
fi

# Fatal errors say what happened: an archive that cannot be read by position.
if [ -n "$emulator" ]; then
    echo "SKIP: archives from pipes: Wine's pipes are not the system's FIFOs"
else
    expect "archive read from a pipe" 2 bash -c "cat arc.zof | '$zof_bin' t /dev/stdin"
    check "the pipe cannot seek, by name" grep -q "Cannot seek in /dev/stdin" err.log
    mkfifo fifo.zof
    # The writer opens the FIFO under the time limit too: a tool that never opens it must not
    # leave the writer waiting for ever.
    (timeout 20 sh -c 'cat arc.zof >fifo.zof' 2>/dev/null &)
    expect "archive read from a FIFO" 2 timeout 20 "$zof_bin" t fifo.zof
    check "the FIFO cannot seek, by name" grep -q "Cannot seek in fifo.zof" err.log
fi

# A tree deeper than any recursion could go, and one whose names outgrow what readers hold.
deep=deep
for i in $(seq 1 600); do deep="$deep/d"; done
mkdir -p "$deep" && printf 'bottom\n' >"$deep/leaf.txt"
expect "add a tree 600 folders deep" 0 zof a -q deep.zof deep
expect "extract the deep tree" 0 zof x -q deep.zof -o out_deep
check "the deepest file came back" diff "$deep/leaf.txt" "out_deep/$deep/leaf.txt"
long=long
for i in $(seq 1 260); do long="$long/folder_$i"; done
mkdir -p "$long" && printf 'far\n' >"$long/far.txt"
expect "add a tree whose names grow too long" 1 zof a -q long.zof long
check "the names too long are reported" grep -q "too long.*not added" err.log
expect "the archive of the long tree tests clean" 0 zof t -q long.zof

# A folder without write permission is not stored read-only.
mkdir -p ro_dir && printf 'in ro\n' >ro_dir/a.txt && chmod 555 ro_dir
expect "add a folder without write permission" 0 zof a -q ro.zof ro_dir
expect "list it" 0 zof l ro.zof
check "the folder is not marked read-only" sh -c "tr -d '\\r' <out.log | grep ' ro_dir\$' | grep -q ' D\.\.\.\. '"
expect "extract it" 0 zof x -q ro.zof -o out_ro
check "its file extracted" diff ro_dir/a.txt out_ro/ro_dir/a.txt
chmod 755 ro_dir

# FIFOs and devices: never read unless named with -special; nothing hangs.
if [ -n "$emulator" ]; then
    echo "SKIP: FIFOs and devices: Windows has no such items in folders"
else
    mkdir -p special && printf 'plain\n' >special/f.txt && mkfifo special/pipe
    expect "a FIFO inside a folder is skipped" 1 timeout 20 "$zof_bin" a -q sp1.zof special
    check "the skipped FIFO is named" grep -q "special/pipe\|special.pipe" err.log
    expect "the rest of the folder is stored" 0 zof x -q sp1.zof -o out_sp1
    check "the file beside the FIFO came back" diff special/f.txt out_sp1/special/f.txt
    expect "a FIFO on the command line is skipped" 1 timeout 20 "$zof_bin" a -q sp2.zof special/pipe special/f.txt
    expect "a device on the command line is skipped" 1 timeout 20 "$zof_bin" a -q sp3.zof /dev/zero special/f.txt
    check "the device is named" grep -q "/dev/zero" err.log
    (timeout 20 sh -c 'printf "through the pipe" >special/pipe' &)
    expect "-special reads a FIFO named on the command line" 0 timeout 20 "$zof_bin" a -q -special sp4.zof special/pipe
    expect "extract what came through the FIFO" 0 zof x -q sp4.zof -o out_sp4
    check "the FIFO's data was stored" grep -q "through the pipe" out_sp4/special/pipe
fi

# A folder that cannot be read: its contents are missing, so the run warns.
if [ -n "$emulator" ]; then
    echo "SKIP: unreadable folders: Wine ignores the folder's permission bits for listing"
else
    mkdir -p locked/inner && printf 'secret\n' >locked/inner/s.txt && printf 'seen\n' >locked/v.txt
    chmod 000 locked/inner
    runner=()
    if [ "$(id -u)" = 0 ]; then
        # The superuser reads every folder; the check needs an ordinary user.
        if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$zof_bin"; then
            runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
            chmod 777 "$work"
        fi
    fi
    if [ "$(id -u)" = 0 ] && [ ${#runner[@]} = 0 ]; then
        echo "SKIP: unreadable folders: running as root and cannot switch to an ordinary user"
    else
        expect "an unreadable folder is reported" 1 "${runner[@]}" "$zof_bin" a -q locked.zof locked
        check "the unreadable folder is named" grep -q "cannot read the folder locked.inner" err.log
        expect "the readable part was stored" 0 zof x -q locked.zof -o out_locked
        check "the readable file came back" diff locked/v.txt out_locked/locked/v.txt
    fi
    chmod 755 locked/inner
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
