# Helpers for the .setup and .check scripts of the DM scenarios; source it with:
#   . "$SOURCE/dm_setup.sh"
# WORK, TMP, ENVFILE (setup) and SOURCE come from run.sh.

# start_mail_server [smtpd.py option...]: a real SMTP server (aiosmtpd) on a
# free loopback port for this run, serving until the run's TMP is removed;
# the wizard is pointed at it. Messages land in $TMP/mail/maildir, the
# commands it got in $TMP/mail/log.
start_mail_server() {
    local port
    mkdir -p "$TMP/mail"
    port=$(/usr/bin/python3 "$SOURCE/../smtpd.py" --daemon --while-exists "$TMP/mail" \
        --ready "$TMP/mail/port" --maildir "$TMP/mail/maildir" --log "$TMP/mail/log" "$@") ||
        { echo "dm_setup: the mail server did not start" >&2; exit 1; }
    printf '%s\n' GDM_MAIL_HOSTNAME=127.0.0.1 "GDM_MAIL_PORTNUM=$port" GDM_MAIL_TIMEOUT=10 >>"$ENVFILE"
}

# make_vault DIR: an empty Subversion repository; prints its URL.
make_vault() {
    svnadmin create "$1" || { echo "dm_setup: svnadmin create $1 failed" >&2; exit 1; }
    echo "file://$(cd "$1" && pwd -P)"
}

# a_library DIR: a small library of the user's to be managed.
a_library() {
    mkdir -p "$1/pad/sch_1" "$1/pad/sym_1"
    touch "$1/tvxinfo.tag"
    printf 'pad schematic\n' >"$1/pad/sch_1/sch_1.1"
    printf 'pad symbol\n' >"$1/pad/sym_1/sym_1.1"
}

# ---- checks (after project_checks.sh)

# expect_gdm_section FILE LINE...: the GDM program of project file FILE is
# exactly START_GDM, LINE..., END_GDM.
expect_gdm_section() {
    local file=$1
    shift
    local want
    want=$(printf '%s\n' START_GDM "$@" END_GDM)
    local got
    got=$(sed -n '/^START_GDM$/,/^END_GDM$/p' "$file")
    [ "$got" = "$want" ] || {
        echo "check: the GDM section of $file differs (--- expected, +++ actual):" >&2
        diff -u <(printf '%s\n' "$want") <(printf '%s\n' "$got") >&2
        exit 1
    }
}

# expect_vault URL PATH...: `svn ls -R` of the vault lists exactly PATH...
# (in svn's order; directories end in "/").
expect_vault() {
    local url=$1
    shift
    local got
    got=$(svn ls -R --non-interactive "$url") || fail "svn ls -R $url failed"
    [ "$got" = "$(printf '%s\n' "$@")" ] || {
        echo "check: the vault $url holds (--- expected, +++ actual):" >&2
        diff -u <(printf '%s\n' "$@") <(printf '%s\n' "$got") >&2
        exit 1
    }
}

# expect_writable FILE...: the owner may write each file.
expect_writable() {
    local f
    for f in "$@"; do
        [ -f "$f" ] || fail "$f is missing"
        [ -n "$(find "$f" -perm -u+w)" ] || fail "$f is not writable"
    done
}

# vault_of AREA: the URL in AREA/VRCSROOT.
vault_of() {
    [ -f "$1/VRCSROOT" ] || fail "$1/VRCSROOT is missing"
    head -n1 "$1/VRCSROOT"
}

# expect_one_mail RCPTS BODY: the mail server got exactly one message, for
# the envelope recipients RCPTS (", " between them), whose body is BODY.
expect_one_mail() {
    local msgs=("$TMP"/mail/maildir/new/*)
    [ ${#msgs[@]} = 1 ] && [ -f "${msgs[0]}" ] || fail "not one message: ${msgs[*]}"
    grep -qx "X-RcptTo: $1" "${msgs[0]}" || fail "recipients: $(grep '^X-RcptTo' "${msgs[0]}")"
    sed '1,/^$/d' "${msgs[0]}" >"$TMP/mail/body"
    expect_file "$TMP/mail/body" "$2"
}

# team_notice NAME OWNER REFLIB "LOGIN EMAIL"...: the notice's body.
team_notice() {
    local name=$1 owner=$2 reflib=$3
    shift 3
    printf '%s\n' "You have been added to a new GDM managed project." "Details for the project: " \
        $'\tProject Name: '"$name" $'\tProject Owner: '"$owner" \
        $'\tProject Reference Library: '"$reflib" $'\tUsers of the Project: '
    local m
    for m in "$@"; do
        printf '\t\tLogin Id: %s ,Email Id: %s\n' "${m% *}" "${m#* }"
    done
}

# dm_log: the path of the run's DM message log.
dm_log() {
    local logs=("$TMP"/pwz_dm_msgs-*)
    [ ${#logs[@]} = 1 ] && [ -f "${logs[0]}" ] || fail "no single DM message log in $TMP"
    echo "${logs[0]}"
}

# expect_dm_log_lines LINE...: the DM message log holds each LINE (whole
# lines, in this order, others between them).
expect_dm_log_lines() {
    local log
    log=$(dm_log) || exit 1
    local n=0 line
    for line in "$@"; do
        n=$(awk -v start="$n" -v want="$line" 'NR > start && $0 == want { print NR; exit }' "$log")
        [ -n "$n" ] || { cat "$log" >&2; fail "the DM log lacks (in order) the line: $line"; }
    done
}
